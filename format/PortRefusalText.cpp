#include "format/PortRefusalText.h"

std::string PortRefusalText(const std::string& device, platform::serialio::OpenRefusal refusal,
                            const std::vector<platform::serialio::PortHolder>& holders, const std::string& osMessage) {
  switch (refusal) {
    case platform::serialio::OpenRefusal::None: return "";
    case platform::serialio::OpenRefusal::Permission:
      // The README as the console package installs it (cmake/Packaging.cmake).
      return device +
             " cannot be opened: this user may not use it (permission denied). Add the user to the dialout group "
             "(sudo usermod -aG dialout $USER) and log in again, or install the package's udev rule with the "
             "detector's USB ids (see \"Access rights\" in /usr/share/doc/korvex-updater-cli/README.md).";
    case platform::serialio::OpenRefusal::InUse: {
      if (holders.empty())
        return device + " is in use by another program: end it, and the updater opens the port by itself.";
      std::string who;
      for (const auto& h : holders) who += (who.empty() ? "" : ", ") + h.name + " (pid " + h.pid + ")";
      return device + " is in use by " + who + ": end " + (holders.size() == 1 ? "it" : "them") +
             ", and the updater opens the port by itself.";
    }
    case platform::serialio::OpenRefusal::Other: break;
  }
  return device + " cannot be opened: " + (osMessage.empty() ? std::string("unknown error") : osMessage);
}
