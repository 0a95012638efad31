#include "platform/StandardStreams.h"

namespace platform {

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the process has none, so a file opened never takes their place.
void OpenClosedStandardStreams() {}

}  // namespace platform
