// The status log: rebuilt as a whole from the shared device state at every refresh.
#include <string>

#include "app/StatusLog.h"

#include "app/CserialDlg.h"
#include "core/DeviceState.h"

namespace {

struct LogLine {
  const char* download;  // "<name> status : "
  const char* transfer;  // "<name> file is updating" and its run of dots
};

constexpr LogLine kLines[UpdateFileKindCount] = {
    {"Voice status : ", "Voice file is updating..........................."},
    {"Database status : ", "Database file is updating....................."},
    {"Radar firmware status : ", "Radar firmware file is updating............"},
    {"Firmware status : ", "Firmware file is updating....................."},
};

void AppendDownloadLine(std::string& text, int kind, bool done, uint32_t percent) {
  text += kLines[kind].download;
  text += done ? std::string("OK\r\n") : "Downloading from web server (" + std::to_string(percent) + "%)\r\n";
}

void AppendTransferLine(std::string& text, int kind, bool done, int32_t percent) {
  text += kLines[kind].transfer;
  text += done ? std::string("OK\r\n") : std::to_string(percent) + "%\r\n";
}

}  // namespace

std::string BuildStatusLogText() {
  std::string text;
  if (DetectorConnected == 0) return text;
  text += "Detector is connected.\r\n";
  text += std::string(83, '-') + "\r\n";

  const uint8_t state = DownloadState.load(std::memory_order_acquire);
  const bool quill = IsKorvexQuill();
  if (state >= 1) {
    const uint32_t length = DownloadLength;
    const uint32_t percent = length == 0 ? 0 : static_cast<uint32_t>(DownloadedBytes * 100u) / length;
    const uint8_t index = DownloadFileIndex;
    if (index == 0) AppendDownloadLine(text, Voice, false, percent);
    else AppendDownloadLine(text, Voice, true, 0);
    if (index == 1) AppendDownloadLine(text, Database, false, percent);
    else if (index > 1) AppendDownloadLine(text, Database, true, 0);
    if (!quill) {
      if (index == 2) AppendDownloadLine(text, RadarFirmware, false, percent);
      else if (index > 2) AppendDownloadLine(text, RadarFirmware, true, 0);
    }
    if (index > 3 || state > 1) AppendDownloadLine(text, Firmware, true, 0);
    else if (index == 3) AppendDownloadLine(text, Firmware, false, percent);
  }
  if (state >= 2) {
    const int32_t q = ProgressPercent;
    const uint8_t index = TransferFileIndex;
    const uint8_t passedOver = TransferPassedOver;
    // A file is loaded once the run's file is past it, unless it was passed
    // over: then none of it went in.
    const auto line = [&](int kind) {
      const bool past = index > kind;
      const bool skipped = (passedOver & (1u << kind)) != 0;
      AppendTransferLine(text, kind, past && !skipped, past ? 0 : q);
    };
    line(Voice);
    if (index >= 1) line(Database);
    if (!quill && index >= 2) line(RadarFirmware);
    if (index >= 3) line(Firmware);
  }
  return text;
}

void CserialDlg::RefreshStatusLog() {
  // Handed to the control in one operation: it never shows a partly built log.
  m_editLog.SetWindowText(BuildStatusLogText());
  UpdateData(false);
}
