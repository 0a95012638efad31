#include "app/bench/PrintableText.h"

#include <cstdio>

namespace {

// Code points a terminal shows as one column and never takes for a command.
// The rest of Unicode is escaped: its width depends on the terminal and the
// font, and a wrong width makes the live lines wrap and the redraw miss them.
constexpr struct {
  char32_t first, last;
} kOneColumn[] = {
    {0x00A0, 0x00AC}, {0x00AE, 0x02FF},  // Latin-1 (not the soft hyphen), Latin Extended, IPA, modifiers
    {0x0370, 0x0377}, {0x037A, 0x037F}, {0x0384, 0x038A}, {0x038C, 0x038C},
    {0x038E, 0x03A1}, {0x03A3, 0x0482}, {0x048A, 0x052F},  // Greek, Cyrillic (not its combining marks)
    {0x1E00, 0x1EFF},                                      // Latin Extended Additional
    {0x2010, 0x2027}, {0x2030, 0x205E},  // punctuation (not the separators, direction and zero-width marks)
    {0x20A0, 0x20C0},                    // currency signs
};

bool OneColumn(char32_t c) {
  for (const auto& range : kOneColumn)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

// The length of the well-formed UTF-8 sequence at `at` and its code point;
// 0 when the bytes there are not one (overlong, a surrogate, cut short).
size_t Sequence(const std::string& text, size_t at, char32_t& c) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length;
  char32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000, c = lead & 0x07;
  else return 0;
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

std::string Escaped(unsigned char byte) {
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\x%02x", byte);
  return esc;
}

}  // namespace

std::vector<std::string> PrintablePieces(const std::string& text) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      pieces.emplace_back(1, static_cast<char>(byte));
      ++at;
      continue;
    }
    char32_t c = 0;
    const size_t length = byte >= 0x80 ? Sequence(text, at, c) : 0;
    if (length == 0) {
      // Only the byte that starts no character is escaped: what follows it
      // may be a character again.
      pieces.push_back(Escaped(byte));
      ++at;
    } else if (OneColumn(c)) {
      pieces.push_back(text.substr(at, length));
      at += length;
    } else {
      for (size_t i = 0; i < length; ++i) pieces.push_back(Escaped(static_cast<unsigned char>(text[at + i])));
      at += length;
    }
  }
  return pieces;
}

std::string PrintableText(const std::string& text) {
  std::string out;
  for (const std::string& piece : PrintablePieces(text)) out += piece;
  return out;
}

size_t PrintableWidth(const std::string& printable) {
  size_t width = 0;
  for (unsigned char byte : printable)
    if ((byte & 0xC0) != 0x80) ++width;
  return width;
}
