// The user at the console: clicks DOWNLOAD once the detector's serial number is
// known, answers the serial-number prompt with --serial, says what it is waiting
// for while no detector is there, and turns the end of the run into the front
// end's exit status, read from the run's snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/console/ConsoleWindow.h"
#include "app/run/RunWatch.h"
#include "platform/SerialPort.h"

struct Options;
class ConsolePrinter;

class Autopilot : public ui::ConsoleWindow::Observer {
 public:
  // `printer` (may be null) is where the waiting lines go.
  Autopilot(ui::ConsoleWindow& window, const Options& options, RunWatch& watch, ConsolePrinter* printer = nullptr);

  // The exit status once the run is over; nothing while it goes on.
  std::optional<int> Result() const { return m_result; }
  // Why the run ended as it did, for the final line: a failed update gives the
  // box's text followed by its reason.
  std::string ResultText() const { return m_resultText; }
  // The reason of a failed run in words (which file, which step, what the
  // detector, its drive or the server did); empty when the run did not fail.
  std::string FailureReason() const { return m_failureReason; }
  // What a run that ends now leaves cut off, to follow "interrupted": the file
  // that was being loaded into the detector and what that means; empty when
  // nothing had gone to the detector yet.
  std::string CutShortText() const { return m_cutShort; }

  // Where a number to give comes from when --serial gave none (a bench's pool);
  // it returns empty when there is none to give.
  void SetSerialSource(std::function<std::string()> source) { m_serialSource = std::move(source); }
  // Where the reason of the run's failure is read once it is over: the dialog
  // that ran it (CserialDlg::RunFailureReason).
  void SetRunFailureSource(std::function<std::string()> source) { m_runFailure = std::move(source); }

  void OnEnabled(int id, bool enabled) override;
  void OnVisible(int id, bool visible) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

 private:
  // `reason`: the failure's reason in words, when it is not `text` itself.
  void Finish(int status, const std::string& text, const std::string& reason = "");
  void FinishFailedLoad(const std::string& box, const std::string& fallback);
  void AnswerSerialPrompt();
  void FinishUpdate();
  void WatchTheWait();
  // The reason, and the refusal behind it when the port would not open.
  std::string WaitReason(platform::serialio::OpenRefusal& refusal);
  void Say(const std::string& line);
  std::string RunFailureReason() const;

  ui::ConsoleWindow& m_window;
  RunWatch& m_watch;
  ConsolePrinter* m_printer;
  std::string m_serial;
  std::function<std::string()> m_serialSource;
  std::function<std::string()> m_runFailure;
  std::string m_port;    // --port, or empty for discovery
  bool m_looksForPorts;  // false when --drive alone names the detector
  std::chrono::steady_clock::time_point m_waitDeadline;
  bool m_waitForever;
  bool m_detectorSeen = false;
  bool m_downloadClicked = false;
  bool m_quill = false;  // the detector at the click is a KorvexQuill (no radar firmware file)
  bool m_serialAnswered = false;
  std::string m_lastBox;  // the latest message box of the run
  std::string m_cutShort;
  // The wait: judged once after each poll of the serial ports.
  bool m_waitingSaid = false;
  uint16_t m_polls = 0;
  int m_silentPolls = 0;
  std::set<std::string> m_reasonsSaid;
  std::string m_lastReason;
  platform::serialio::OpenRefusal m_lastRefusal = platform::serialio::OpenRefusal::None;  // behind the last reason
  std::optional<int> m_result;
  std::string m_resultText;
  std::string m_failureReason;
};
