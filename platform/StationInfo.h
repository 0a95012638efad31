// What the service bench's record says of the station it runs on: the
// computer's name, the user's data folder, and where a device sits on the USB
// bus (its hub slot), so that a unit can be found again on the hub.
#pragma once

#include <string>

namespace platform {

// The computer's name; empty when the system does not tell it.
std::string HostName();

// The folder for this program's data of the current user, made (for this user
// only) when missing: $XDG_DATA_HOME/korvex-updater (~/.local/share/...) on
// Linux, %LOCALAPPDATA%\korvex-updater on Windows. Empty and why when there is
// none to be had.
std::string UserDataFolder(std::string& error);

// The USB path of a device node (udev's ID_PATH, "pci-0000:00:14.0-usb-0:2.3:1.0");
// empty where the system gives none (a pseudo-terminal, an image file).
std::string UsbPathOf(const std::string& device);

}  // namespace platform
