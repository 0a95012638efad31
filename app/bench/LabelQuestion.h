// The bench's question for the number on a detector's label (--serials ask),
// asked on its terminal for one unit at a time: typed, or sent by a barcode
// scanner that types the number and Enter. Never waited on: the bench's loop
// calls Poll every turn (about every 100 ms), which takes what was typed since
// without blocking, so no thread is left in a read when the bench ends. The
// terminal does not echo while the question is open: the bench's view draws
// the prompt and Typed() itself, since it redraws the screen.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/TerminalInput.h"

class LabelQuestion {
 public:
  // On the bench's standard input, or on another terminal (a test's pseudo-terminal).
  LabelQuestion() : LabelQuestion(platform::StandardInputTerminal()) {}
  explicit LabelQuestion(platform::TerminalHandle terminal) : m_keys(terminal) {}
  ~LabelQuestion() { Release(); }
  LabelQuestion(const LabelQuestion&) = delete;
  LabelQuestion& operator=(const LabelQuestion&) = delete;

  // Keeps the terminal quiet (no echo, no line editing) from now until the
  // object goes or Release, between questions too: a key pressed then would
  // otherwise be echoed into the bench's view, which redraws in place and
  // counts its lines. Keys pressed between questions answer nothing: what
  // they typed is set aside (TakeLeftAside).
  bool Hold(std::string& why);
  void Release();
  // Asks: what is typed from now on is the answer's (what was typed before is
  // thrown away). False and why when the terminal cannot be read.
  bool Open(const std::string& prompt, std::string& why);
  bool Pending() const { return m_open; }
  const std::string& Prompt() const { return m_prompt; }
  // Takes in what was typed since the last call: digits and other printable
  // characters (a mis-scan shows as what it is, and is refused), Backspace
  // or DEL (one back), Ctrl-U (all), Enter (CR, LF, or CR LF as one); other
  // bytes and escape sequences (arrow keys) are ignored. False and why once
  // the terminal is gone: the question is closed then.
  bool Poll(std::string& why);
  // What is typed so far, for the view to draw after the prompt.
  const std::string& Typed() const { return m_typed; }
  // The next line ended by Enter, blanks around it trimmed (empty when only
  // Enter was pressed); the question stays open for another line until Close.
  std::optional<std::string> TakeAnswer();
  // The terminal's own settings come back (also when the object goes).
  void Close();
  // A line typed while no question was open (ended by Enter, or cut short by
  // the next question): it answers nothing, and is given here once, to be
  // said, so that a number scanned too early is not lost unsaid.
  std::optional<std::string> TakeLeftAside();

 private:
  void Take(unsigned char byte);
  void Enter();
  // The lines typed with no question open go aside; `partial`: what is typed
  // without Enter too.
  void SetAside(bool partial);

  platform::TerminalKeys m_keys;
  bool m_held = false;
  bool m_open = false;
  std::string m_prompt, m_typed;
  bool m_tooLong = false;
  bool m_afterCr = false;
  enum class Escape { None, Started, Sequence, OneMore } m_escape = Escape::None;
  std::deque<std::string> m_answers;
  std::deque<std::string> m_aside;
};

// A line typed as a serial number: five digits; otherwise the refusal in words
// ("12a45 is not a five-digit serial number: type the five digits on its label").
bool LabelNumberFits(const std::string& line, std::string& refusal);

// --serials ask needs the bench's standard input to be a terminal it can read
// (checked when the bench starts); why not otherwise, in words.
bool CanAskOnTerminal(std::string& why, platform::TerminalHandle terminal = platform::StandardInputTerminal());
