#include "app/console/BenchUnit.h"

#include <cstring>

#include "app/bench/UnitMessages.h"
#include "core/BuildSettings.h"
#include "format/SerialNumberFile.h"

namespace {

// While nothing else changes, the rate and the quiet time are sent this often.
constexpr auto kRefresh = std::chrono::seconds(1);

// A state line without the fields that move by themselves, to tell a change.
RunSnapshot Settled(RunSnapshot s) {
  s.rate = 0;
  s.rateSeconds = 0;
  s.quietSeconds = 0;
  return s;
}

std::string ReadLine(FILE* in) {
  char line[256];
  if (!std::fgets(line, sizeof line, in)) return {};
  return std::string(line, std::strcspn(line, "\r\n"));
}

}  // namespace

BenchUnit::BenchUnit(FILE* toBench, FILE* fromBench, RunWatch& watch)
    : m_out(toBench), m_in(fromBench), m_watch(watch) {}

void BenchUnit::Send(const std::string& line) {
  std::fputs((line + "\n").c_str(), m_out);
  std::fflush(m_out);
}

bool BenchUnit::Greet(std::string& why) {
  Send(EncodeGreeting("unit", settings::Version));
  why = GreetingProblem(ParseUnitMessage(ReadLine(m_in)), "bench");
  return why.empty();
}

std::string BenchUnit::AskForSerialNumber() {
  Send(EncodeUnitMessage("serial?"));
  UnitMessage reply = ParseUnitMessage(ReadLine(m_in));
  std::string serial;
  if (reply.kind.rfind("serial ", 0) == 0) serial = reply.kind.substr(7);
  if (!IsFiveDigitSerialNumber(serial)) return {};
  return serial;
}

void BenchUnit::SendState(const RunSnapshot& snapshot) {
  const auto now = std::chrono::steady_clock::now();
  const std::string settled = EncodeSnapshot(Settled(snapshot));
  const bool moving = snapshot.phase == RunPhase::Downloading || snapshot.phase == RunPhase::Loading ||
                      snapshot.quietSeconds > 0;
  if (settled == m_lastState && !(moving && now - m_lastSent >= kRefresh)) return;
  m_lastState = settled;
  m_lastSent = now;
  Send(EncodeSnapshot(snapshot));
}

void BenchUnit::OnIdle() { SendState(m_watch.Look()); }

void BenchUnit::OnMessageBox(const std::string& text, ui::MessageIcon) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Send(EncodeUnitMessage("box", {{"text", line}}));
}

void BenchUnit::SayEnd(int status, const std::string& reason) {
  const RunSnapshot& last = m_watch.Final(status, reason);
  m_lastState.clear();
  SendState(last);
  for (const LoadedFileFacts& file : last.loaded)
    Send(EncodeUnitMessage("loaded",
                           {{"kind", file.kind}, {"size", std::to_string(file.size)}, {"sha256", file.sha256}}));
  Send(EncodeUnitMessage("end", {{"status", std::to_string(status)}, {"reason", reason}}));
}
