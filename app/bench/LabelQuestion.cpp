#include "app/bench/LabelQuestion.h"

#include "format/SerialNumberFile.h"

namespace {

// Past this a line is no serial number whatever follows: kept short, so that
// a scanner that never sends Enter fills nothing.
constexpr size_t kTypedLimit = 24;

}  // namespace

bool LabelQuestion::Hold(std::string& why) {
  if (!m_keys.Begin(why)) return false;
  m_held = true;
  return true;
}

void LabelQuestion::Release() {
  Close();
  m_held = false;
  m_keys.End();
}

bool LabelQuestion::Open(const std::string& prompt, std::string& why) {
  if (m_held && !m_open) {
    // Held already: what was typed before the question (taken in by Poll or
    // not yet) answers nothing, as Begin drops it otherwise, and is set aside.
    std::string before;
    const bool readable = m_keys.Read(before, why);
    for (unsigned char byte : before) Take(byte);
    SetAside(true);
    if (!readable) return false;
  }
  Close();
  if (!m_held && !m_keys.Begin(why)) return false;
  m_open = true;
  m_prompt = prompt;
  return true;
}

void LabelQuestion::Close() {
  if (!m_held) m_keys.End();
  m_open = false;
  m_prompt.clear();
  m_typed.clear();
  m_tooLong = m_afterCr = false;
  m_escape = Escape::None;
  m_answers.clear();
}

bool LabelQuestion::Poll(std::string& why) {
  if (!m_open) {
    // Between questions: nobody is asked, and what is typed is set aside.
    std::string bytes;
    if (!m_held) return true;
    const bool readable = m_keys.Read(bytes, why);
    for (unsigned char byte : bytes) Take(byte);
    SetAside(false);
    return readable;
  }
  std::string bytes;
  const bool readable = m_keys.Read(bytes, why);
  for (unsigned char byte : bytes) Take(byte);
  if (!readable) {
    why = "the terminal cannot be asked any more: " + why;
    m_held = false;
    m_keys.End();
    m_open = false;
  }
  return readable;
}

void LabelQuestion::Take(unsigned char byte) {
  const bool afterCr = m_afterCr;
  m_afterCr = false;
  // An escape sequence (ESC [ ... final, ESC O x, ESC x): a key that types
  // no character of the number.
  switch (m_escape) {
    case Escape::Started:
      m_escape = byte == '[' ? Escape::Sequence : byte == 'O' ? Escape::OneMore : Escape::None;
      return;
    case Escape::Sequence:
      if (byte >= 0x40 && byte <= 0x7E) m_escape = Escape::None;
      return;
    case Escape::OneMore: m_escape = Escape::None; return;
    case Escape::None: break;
  }
  if (byte == 0x1B) m_escape = Escape::Started;
  else if (byte == '\r') {
    m_afterCr = true;
    Enter();
  } else if (byte == '\n') {
    if (!afterCr) Enter();
  } else if (byte == 0x08 || byte == 0x7F) {
    if (m_tooLong) m_tooLong = false;
    else if (!m_typed.empty()) m_typed.pop_back();
  } else if (byte == 0x15) {
    m_typed.clear();
    m_tooLong = false;
  } else if (byte >= 0x20 && byte < 0x7F) {
    if (m_typed.size() < kTypedLimit) m_typed += static_cast<char>(byte);
    else m_tooLong = true;
  } else if (byte >= 0xC0) {
    // The first byte of a character outside ASCII (its others are 0x80 to
    // 0xBF): shown as one '?', so that the line is refused, not shortened.
    if (m_typed.size() < kTypedLimit) m_typed += '?';
    else m_tooLong = true;
  }
}

void LabelQuestion::Enter() {
  std::string line = m_typed + (m_tooLong ? "..." : "");
  m_typed.clear();
  m_tooLong = false;
  const size_t first = line.find_first_not_of(' ');
  m_answers.push_back(first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1));
}

void LabelQuestion::SetAside(bool partial) {
  if (partial) Enter();
  for (std::string& line : m_answers)
    if (!line.empty()) m_aside.push_back(std::move(line));
  m_answers.clear();
}

std::optional<std::string> LabelQuestion::TakeLeftAside() {
  if (m_aside.empty()) return std::nullopt;
  std::string line = std::move(m_aside.front());
  m_aside.pop_front();
  return line;
}

std::optional<std::string> LabelQuestion::TakeAnswer() {
  if (m_answers.empty()) return std::nullopt;
  std::string line = std::move(m_answers.front());
  m_answers.pop_front();
  return line;
}

bool LabelNumberFits(const std::string& line, std::string& refusal) {
  if (IsFiveDigitSerialNumber(line)) return true;
  refusal = (line.empty() ? "nothing was typed" : line + " is not a five-digit serial number") +
            ": type the five digits on its label";
  return false;
}

bool CanAskOnTerminal(std::string& why, platform::TerminalHandle terminal) {
  std::string whyNot;
  if (platform::CanReadKeys(terminal, whyNot)) return true;
  why = "--serials ask asks for each number on the bench's terminal, and its standard input cannot be read there: " +
        whyNot;
  return false;
}
