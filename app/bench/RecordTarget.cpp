#include "app/bench/RecordTarget.h"

#include <filesystem>

#include "app/start/Options.h"
#include "platform/StationInfo.h"

std::string RecordTarget(const Options& options, std::string& error) {
  if (!options.record.empty()) return options.record;
  std::string why;
  const std::string data = platform::UserDataFolder(why);
  if (data.empty()) {
    error = "no --record given, and the default record has no folder: " + why;
    return "";
  }
  return (std::filesystem::path(data) / "bench.sqlite").string();
}
