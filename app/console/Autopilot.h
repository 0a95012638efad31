// The user at the console: clicks DOWNLOAD once the detector's serial number is
// known, answers the serial-number prompt with --serial, and turns the message
// boxes of the update into the front end's exit status.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/console/ConsoleWindow.h"

class Autopilot : public ui::ConsoleWindow::Observer {
 public:
  Autopilot(ui::ConsoleWindow& window, std::string serial, std::chrono::seconds wait);

  // The exit status once the run is over; nothing while it goes on.
  std::optional<int> Result() const { return m_result; }
  std::string ResultText() const { return m_resultText; }

  void OnText(int id, const std::string& text) override;
  void OnEnabled(int id, bool enabled) override;
  void OnVisible(int id, bool visible) override;
  void OnMessageBox(const std::string& text, ui::MessageIcon icon) override;
  void OnIdle() override;

 private:
  void Finish(int status, const std::string& text);
  void AnswerSerialPrompt();

  ui::ConsoleWindow& m_window;
  std::string m_serial;
  std::chrono::steady_clock::time_point m_waitDeadline;
  bool m_waitForever;
  bool m_detectorSeen = false;
  bool m_downloadClicked = false;
  bool m_serialAnswered = false;
  std::optional<int> m_pending;  // the outcome, final once the update's timers stop
  std::string m_pendingText;
  std::optional<int> m_result;
  std::string m_resultText;
};
