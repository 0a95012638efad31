#include "core/ServerBases.h"

#include "core/UpdaterConfig.h"
#include "format/BuildSettings.h"

std::string UpdateServerBase(const UpdaterConfig& config) {
  if (!config.updateServerUrl.empty()) return config.updateServerUrl;
  return std::string("http://") + settings::UpdateServerHost;
}

std::string ConfigServerBase(const UpdaterConfig& config) {
  if (!config.configServerUrl.empty()) return config.configServerUrl;
  return std::string("https://") + settings::ConfigServerHost;
}
