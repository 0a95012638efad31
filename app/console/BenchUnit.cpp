#include "app/console/BenchUnit.h"

#include <algorithm>
#include <cstring>

#include "app/ControlIds.h"
#include "app/bench/UnitMessages.h"
#include "app/console/ConsolePrinter.h"
#include "format/SerialNumberFile.h"
#include "format/Sha256.h"

namespace {

std::string LinkName(uint8_t link) { return link == LinkSerial ? "serial" : link == LinkDrive ? "drive" : ""; }

// Bytes moved so far for the line in progress, for the bench's rate.
uint64_t BytesMoved() {
  if (DownloadState.load(std::memory_order_acquire) == 1) return DownloadedBytes.load();
  const uint64_t total = LinkKind == LinkDrive ? CurrentFileLength.load() : TransferTotal.load();
  return total * static_cast<uint64_t>(std::max(0, ProgressPercent.load())) / 100;
}

}  // namespace

BenchUnit::BenchUnit(FILE* toBench, FILE* fromBench) : m_out(toBench), m_in(fromBench) {}

void BenchUnit::Send(const std::string& line) {
  std::fputs((line + "\n").c_str(), m_out);
  std::fflush(m_out);
}

std::string BenchUnit::AskForSerialNumber() {
  Send(EncodeUnitMessage("serial?"));
  char answer[64];
  if (!std::fgets(answer, sizeof answer, m_in)) return {};
  UnitMessage reply = ParseUnitMessage(std::string(answer, std::strcspn(answer, "\r\n")));
  std::string serial;
  if (reply.kind.rfind("serial ", 0) == 0) serial = reply.kind.substr(7);
  if (!IsFiveDigitSerialNumber(serial)) return {};
  m_givenSerial = serial;
  return serial;
}

void BenchUnit::WatchDetector() {
  if (DetectorConnected.load() == 0) return;
  const std::string model = TextOf(DetectorModel, DetectorModelSize);
  // Either link leaves a number that is no number (a drive's label, a
  // detector without one) out of DetectorSerial's first byte.
  std::string serial = TextOf(DetectorSerial, DetectorSerialSize);
  if (serial.empty() || serial[0] < '0' || serial[0] > '9') serial.clear();
  const uint8_t link = LinkKind.load();
  if (model.empty() || (model == m_model && serial == m_serial && link == m_link)) return;
  m_model = model;
  m_serial = serial;
  m_link = link;
  m_kinds = KindsToLoad();
  Send(EncodeUnitMessage("detector", {{"model", model}, {"serial", serial}, {"link", LinkName(link)}}));
}

void BenchUnit::OnIdle() {
  WatchDetector();
  const uint8_t state = DownloadState.load(std::memory_order_acquire);
  if (state == 3) m_allLoaded = true;
  if (state == 2 && LoadingBegan.load(std::memory_order_acquire)) {
    const int index = TransferFileIndex.load();
    m_loadedUpTo = static_cast<int>(
        std::count_if(m_kinds.begin(), m_kinds.end(), [&](UpdateFileKind k) { return static_cast<int>(k) < index; }));
  }
}

void BenchUnit::OnText(int id, const std::string& text) {
  if (id != IDC_LOG) return;
  // The line in progress is the last one whose status is a percentage.
  std::string subject;
  int percent = -1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto [s, status] = ConsolePrinter::SplitLogLine(line);
    if (!status.empty() && status.back() == '%') {
      subject = s;
      percent = std::atoi(status.c_str());
    }
    start = end + 1;
  }
  if (subject == m_subject && percent == m_percent) return;
  m_subject = subject;
  m_percent = percent;
  if (!subject.empty()) Send(EncodeUnitMessage("progress", {{"subject", subject},
                                        {"percent", std::to_string(percent)},
                                        {"bytes", std::to_string(BytesMoved())}}));
}

void BenchUnit::OnMessageBox(const std::string& text, ui::MessageIcon) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Send(EncodeUnitMessage("box", {{"text", line}}));
}

void BenchUnit::SayEnd(int status, const std::string& reason) {
  OnIdle();
  auto loaded = [&](const std::string& kind, const uint8_t* data, size_t size) {
    Send(EncodeUnitMessage("loaded", {{"kind", kind}, {"size", std::to_string(size)}, {"sha256", Sha256Hex(data, size)}}));
  };
  const uint8_t load = SerialNumberLoadState.load(std::memory_order_acquire);
  if (!m_givenSerial.empty() && (load == SerialLoadLoaded || load == SerialLoadChecking)) {
    const std::vector<uint8_t> file = BuildSerialNumberFile(m_link, m_model.rfind("KorvexQuill", 0) == 0, m_givenSerial);
    loaded("serial number", file.data(), file.size());
  }
  const int whole = m_allLoaded ? static_cast<int>(m_kinds.size()) : m_loadedUpTo;
  for (int i = 0; i < whole && i < static_cast<int>(m_kinds.size()); ++i) {
    const UpdateFileSlot slot = UpdateFileSlotOf(m_kinds[i]);
    loaded(UpdateFileKindName(m_kinds[i]), slot.data, slot.size->load());
  }
  Send(EncodeUnitMessage("end", {{"status", std::to_string(status)}, {"reason", reason}, {"given", m_givenSerial}}));
}
