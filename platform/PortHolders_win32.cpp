// Windows does not say which program holds a COM port.
#include "platform/PortHolders.h"

namespace platform::serialio {

std::vector<PortHolder> PortHolders(const std::string&) { return {}; }

}  // namespace platform::serialio
