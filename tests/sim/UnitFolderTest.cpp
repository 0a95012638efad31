// A unit's folder that cannot be made is said with the folder and the system's
// reason, and whether it may pass by itself, on real file systems: a file in
// the way, a full tmpfs and a read-only one (mounted by the test: root only),
// a folder it may not write in (not as root, which may write anywhere).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "app/bench/UnitFolder.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A tmpfs of the test's own at `at`, gone with the object.
class Tmpfs {
 public:
  Tmpfs(const std::string& at, unsigned long flags, const char* options) : m_at(at) {
    fs::create_directories(at);
    m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", flags, options) == 0;
  }
  ~Tmpfs() {
    if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }

 private:
  std::string m_at;
  bool m_mounted = false;
};

class UnitFolder : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::MakeScratchDir("unit-folder"); }
  void TearDown() override {
    volumes.clear();
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
      if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir);
  }
  // A tmpfs at dir/name; its path, or empty when it cannot be mounted here.
  std::string Mount(const std::string& name, unsigned long flags, const char* options) {
    if (::geteuid() != 0) return "";
    volumes.push_back(std::make_unique<Tmpfs>(dir + "/" + name, flags, options));
    return volumes.back()->Mounted() ? dir + "/" + name : "";
  }
  std::string dir;
  std::vector<std::unique_ptr<Tmpfs>> volumes;
};

TEST_F(UnitFolder, IsMadeWithTheFoldersAboveItAndTakenWhenThereAlready) {
  const fs::path folder = fs::path(dir) / "korvex-bench-1" / "unit-4";
  for (int time = 0; time < 2; ++time) {
    platform::StartFailure failure;
    EXPECT_TRUE(MakeUnitFolder(folder, failure)) << failure.words;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(failure.words, "");
  }
}

TEST_F(UnitFolder, OneThatCannotBeMadeIsSaidWithWhetherItMayPass) {
  const struct {
    const char* name;
    // The parent the unit's folder goes in; empty when it cannot be had here.
    std::function<std::string()> parent;
    std::string reason;
    bool passes;
  } cases[] = {
      {"a file in the way",
       [&] {
         std::ofstream(dir + "/file") << "x";
         return dir + "/file";
       },
       "Not a directory", false},
      {"a full volume",
       [&] {
         // Out of inodes: a folder takes no data block on a tmpfs, only an inode.
         const std::string full = Mount("full", 0, "size=1m,nr_inodes=8");
         std::error_code ec;
         for (int i = 0; !full.empty() && fs::create_directory(full + "/" + std::to_string(i), ec); ++i) {
         }
         return full;
       },
       "No space left on device", true},
      {"a read-only volume", [&] { return Mount("read-only", MS_RDONLY, "size=1m"); }, "Read-only file system", false},
      {"a folder it may not write in",
       [&]() -> std::string {
         if (::geteuid() == 0) return "";
         fs::create_directory(dir + "/locked");
         fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
         return dir + "/locked";
       },
       "Permission denied", false},
  };
  int tried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string parent = c.parent();
    if (parent.empty()) {
      std::cout << "not tried here (" << (::geteuid() == 0 ? "root" : "not root") << "): " << c.name << "\n";
      continue;
    }
    ++tried;
    const fs::path folder = fs::path(parent) / "korvex-bench-1" / "unit-4";
    platform::StartFailure failure;
    EXPECT_FALSE(MakeUnitFolder(folder, failure));
    EXPECT_EQ(failure.words, "cannot make the unit's folder " + folder.string() + ": " + c.reason);
    EXPECT_EQ(failure.passes, c.passes);
  }
  EXPECT_GE(tried, 2);
}

}  // namespace
