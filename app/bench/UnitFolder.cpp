#include "app/bench/UnitFolder.h"

#include <cerrno>
#include <system_error>

namespace {

bool MayPass(const std::error_code& ec) {
#ifdef EDQUOT
  if (ec == std::error_condition(EDQUOT, std::generic_category())) return true;
#endif
  return ec == std::errc::no_space_on_device || ec == std::errc::not_enough_memory;
}

}  // namespace

bool MakeUnitFolder(const std::filesystem::path& path, platform::StartFailure& failure) {
  std::error_code ec;
  // A file in the way is an error here too (ENOTDIR), not a folder already there.
  std::filesystem::create_directories(path, ec);
  if (!ec) return true;
  failure = platform::StartFailure{"cannot make the unit's folder " + path.string() + ": " + ec.message(), MayPass(ec)};
  return false;
}
