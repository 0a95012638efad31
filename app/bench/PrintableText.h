// Text that came from a detector, a drive or a report, made fit for a
// terminal: shown, never obeyed, and as wide as it looks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Printable ASCII stays; so do the characters of the Latin, Greek and Cyrillic
// scripts and the common punctuation, each one column wide. Every other byte
// is shown escaped ("\x1b"): control bytes, ESC sequences, C1 controls (in
// UTF-8 or as a lone byte), bytes that are not UTF-8, and the characters a
// terminal shows wider or narrower than one column (CJK, combining marks,
// zero-width and direction marks).
std::string PrintableText(const std::string& text);

// The same, in the pieces that are shown whole: a character, or one escape.
std::vector<std::string> PrintablePieces(const std::string& text);

// The columns a terminal gives to what PrintableText returned: one per character.
size_t PrintableWidth(const std::string& printable);
