#include "app/start/FrontEndStart.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/start/DeviceListing.h"
#include "core/BuildSettings.h"
#include "platform/Log.h"
#include "platform/NamedFile.h"
#include "platform/StandardStreams.h"

std::optional<int> StartFrontEnd(int argc, char** argv, const char* program, bool console, Options& options) {
  platform::OpenClosedStandardStreams();  // before any file is opened
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto parsed = ParseOptions(args, console, error);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program, error.c_str());
    return ExitBadInput;
  }
  options = *parsed;
  if (options.help) {
    std::fputs(UsageText(program, console).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", program, settings::Version);
    return 0;
  }
  if (options.verbose) platform::log::SetStderrLevel(platform::log::Level::Debug);
  // Read by each HTTPS request on its worker: what cannot serve as a file is
  // said now, not found out later in a request that may never end.
  if (!options.config.caFile.empty()) {
    if (std::string refusal = platform::NotARegularFile(options.config.caFile); !refusal.empty()) {
      std::fprintf(stderr, "%s: --ca-file %s: %s\n", program, options.config.caFile.c_str(), refusal.c_str());
      return ExitBadInput;
    }
  }
  if (!options.logFile.empty() && !platform::log::OpenSupportLog(options.logFile, &error)) {
    std::fprintf(stderr, "%s: cannot write the support log %s: %s\n", program, options.logFile.c_str(), error.c_str());
    return ExitBadInput;
  }
  if (options.list) return ListDevices(options.config, stdout);
  return std::nullopt;
}
