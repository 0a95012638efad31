// The connection test on Windows: the adapters and their addresses from
// GetAdaptersAddresses (an adapter is up and running when its operational
// status is up).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/Network.h"

namespace platform::net {

std::vector<InterfaceInfo> ListInterfaces() {
  std::vector<InterfaceInfo> out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // On overflow the call writes the needed size into size, and the next round allocates that much.
  // It can overflow again if adapters are added in between, hence a loop, bounded at three tries.
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Covers a third overflow as well as a machine with no adapters to report; the empty list then
  // counts as no connection.
  if (status != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    InterfaceInfo info;
    info.name = a->AdapterName ? a->AdapterName : "";
    info.up = a->OperStatus == IfOperStatusUp;
    // One status feeds both flags, so AnyUsable's two tests amount to one here.
    info.running = info.up;
    info.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    // AF_UNSPEC above asked for both IPv4 and IPv6, so either kind is enough.
    info.hasAddress = a->FirstUnicastAddress != nullptr;
    out.push_back(info);
  }
  return out;
}

}  // namespace platform::net
