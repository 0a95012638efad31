// The status line's hint from the device state, and an update's end line.
#include <gtest/gtest.h>

#include "app/StatusLine.h"
#include "core/DeviceState.h"

namespace {

TEST(StatusLine, HintFollowsTheDeviceState) {
  const struct {
    const char* name;
    int connected;
    uint8_t link;
    const char* serial;
    uint8_t repliesWithoutNumber;
    uint8_t download;
    const char* hint;
  } rows[] = {
      {"no detector", 0, LinkNone, "", 0, 0, kWaitingForDetectorHint},
      {"connected, not identified yet", 1, LinkSerial, "", 2, 0, kIdentifyingHint},
      {"identified", 1, LinkSerial, "12345", 0, 0, ""},
      {"asked for its number", 1, LinkSerial, "", SerialPromptAfterReplies, 0, ""},
      {"a drive asks at once", 1, LinkDrive, "K-ST0012", 0, 0, ""},
      {"being updated", 1, LinkSerial, "", 0, 2, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetDeviceStateForTest();
    DetectorConnected = row.connected;
    LinkKind = row.link;
    SetTextBuffer(DetectorSerial, DetectorSerialSize, row.serial);
    SerialWaitCount = row.repliesWithoutNumber;
    DownloadState = row.download;
    EXPECT_EQ(StatusLineHint(), row.hint);
  }
  ResetDeviceStateForTest();
}

TEST(StatusLine, AnEndIsTheBoxTextAndItsReason) {
  EXPECT_EQ(UpdateEndLine("Updating OK\r\n", ""), "Updating OK");
  EXPECT_EQ(UpdateEndLine("Updating Fail", "the voice file, block 3 of 240: the detector answered 'N' 11 times"),
            "Updating Fail: the voice file, block 3 of 240: the detector answered 'N' 11 times");
}

}  // namespace
