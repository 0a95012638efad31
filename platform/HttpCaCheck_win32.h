// The check of an HTTPS server's certificate against a given CA file, for the
// WinHTTP layer: WinHTTP itself knows only the system's store.
#pragma once

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <string>

namespace platform::http {

// The certificates of a PEM file, in an in-memory store (closed by the caller);
// null with error set when the file holds none.
HCERTSTORE LoadCaStore(const std::string& path, std::string& error);

// The chain of the server's certificate, built with the CA file as an extra
// store, must end in one of the CA file's certificates with no other error,
// and the SSL policy must accept it for the host name. (A chain engine with the
// CA as its exclusive root would say the same more directly, but Wine 8 refuses
// to make one.)
struct CaCheck {
  HCERTSTORE store = nullptr;
  std::wstring host;
  bool failed = false;
  std::string error;

  ~CaCheck() {
    if (store) CertCloseStore(store, 0);
  }
  bool Accepts(PCCERT_CONTEXT server);
  // The certificate the request's connection shows, checked; error set when not.
  bool AcceptsServerOf(HINTERNET request);
};

}  // namespace platform::http
