// What a block of the loading exchange costs the updater in system calls and
// wake-ups, counted by the kernel for the whole process: a service bench
// updates many detectors at once on a small machine, so a load must wait on
// the line and not keep the processor busy. Each block is four messages and
// two replies: four writes, one read per reply, and the loading thread woken
// once per reply (the port's reader and the window stay asleep meanwhile).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/UpdateRig.h"

namespace {

struct Counts {
  long wakeups = 0;  // voluntary context switches of every thread, ended ones too
  long reads = 0;    // read system calls
  long writes = 0;   // write system calls
};

Counts ProcessCounts() {
  Counts c;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  c.wakeups = usage.ru_nvcsw;
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscr:") c.reads = value;
    if (key == "syscw:") c.writes = value;
  }
  return c;
}

// Bytes of the detector's loads stored so far: its blocks, 256 bytes each.
uintmax_t StoredBytes(const std::string& store) {
  uintmax_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(store)) total += e.file_size();
  return total;
}

TEST(TransferCost, ABlockCostsTheUpdaterFourWritesOneReadPerReplyAndOneWakeupPerReply) {
  ASSERT_TRUE(std::ifstream("/proc/self/io").good()) << "the kernel keeps no I/O counts here";
  // A voice file of 4096 blocks: the fixed parts of a run (pauses, timers) are
  // small beside them.
  updaterig::Rig rig("KorvexSolT", {}, {"--size", "voice=1048576"});
  ASSERT_TRUE(rig.Update()) << "the first update did not end";
  ASSERT_EQ(rig.recorder.boxes.back(), "Updating OK\r\n");
  // The second DOWNLOAD loads the held files again without downloading: only
  // the loads are counted.
  const uintmax_t before = StoredBytes(rig.store);
  const Counts start = ProcessCounts();
  ASSERT_TRUE(rig.Update()) << "the second update did not end";
  const Counts end = ProcessCounts();
  ASSERT_EQ(rig.recorder.boxes.back(), "Updating OK\r\n");
  rig.detector.reset();  // the simulator writes what it holds and ends
  const double blocks = static_cast<double>(StoredBytes(rig.store) - before) / 256;
  ASSERT_GE(blocks, 4096 + 3 * 16);

  const double wakeups = (end.wakeups - start.wakeups) / blocks;
  const double reads = (end.reads - start.reads) / blocks;
  const double writes = (end.writes - start.writes) / blocks;
  RecordProperty("wakeups_per_block", std::to_string(wakeups));
  RecordProperty("reads_per_block", std::to_string(reads));
  RecordProperty("writes_per_block", std::to_string(writes));
  // Two replies per block; a reply handed through the reader thread and the
  // window would wake three threads instead of one.
  EXPECT_LT(wakeups, 3.0) << "reads " << reads << ", writes " << writes;
  EXPECT_LT(reads, 2.5) << "a reply is read in one call";
  EXPECT_GE(writes, 4.0) << "each message is one write";
  EXPECT_LT(writes, 4.5) << "each message is one write";
}

}  // namespace
