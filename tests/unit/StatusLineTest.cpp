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

// What to do next follows the run's state at the box, never its words.
TEST(StatusLine, TheNextStepFollowsTheRunsState) {
  const struct {
    const char* name;
    int connected;
    bool loadingBegan;
    uint8_t serialLoad;
    const char* reason;
    const char* next;
  } rows[] = {
      {"no failure", 1, false, SerialLoadNone, "", ""},
      {"a download that failed", 1, false, SerialLoadNone, "the server answered 404",
       "Nothing was sent to the detector: press DOWNLOAD to try again."},
      {"a load cut short", 1, true, SerialLoadNone, "the voice file, block 3 of 240: ...",
       "The detector is left partly loaded: keep it connected and press DOWNLOAD to load it again."},
      {"the detector went", 0, true, SerialLoadNone, "the detector's port went away",
       "Connect the detector again, then press DOWNLOAD."},
      {"its number not taken", 1, false, SerialLoadFailed, "it reports 55555",
       "Connect the detector again and give it its serial number again."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetDeviceStateForTest();
    DetectorConnected = row.connected;
    LoadingBegan = row.loadingBegan;
    SerialNumberLoadState = row.serialLoad;
    EXPECT_EQ(NextStep(row.reason), row.next);
  }
  ResetDeviceStateForTest();
}

}  // namespace
