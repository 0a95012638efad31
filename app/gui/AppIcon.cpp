// Builds the icon once from the XPM image compiled into the program, so that
// the window needs no file at run time.
#include "app/gui/AppIcon.h"

#include "korvex-updater.xpm"

namespace gui {

const wxIcon& AppIcon() {
  static const wxIcon icon(korvex_updater_xpm);
  return icon;
}

}  // namespace gui
