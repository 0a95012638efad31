// The application icon (resource 128), drawn into the program.
#pragma once

#include <wx/icon.h>

namespace gui {
const wxIcon& AppIcon();
}
