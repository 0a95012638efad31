/*
 * Writes log lines to stderr and to an optional support file, each with its own threshold. Write
 * turns the message into printable text and sends it to whichever outputs want it; WarnOnce drops
 * repeats before calling it. TraceBytes goes to stderr directly, switched by an environment
 * variable instead of a level.
 */
#include "platform/Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "platform/NamedFile.h"

namespace platform::log {
namespace {

// Guards the two variables below and keeps lines from different threads apart. It is not
// recursive: code that holds it must not call Write.
std::mutex g_mutex;
Level g_stderrLevel = Level::Warn;
// Owned here; null means that no support log is open.
FILE* g_support = nullptr;

const char* LevelName(Level level) {
  switch (level) {
    case Level::Trace: return "trace";
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
    case Level::Off: break;
  }
  return "";
}

std::string Timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", buf, static_cast<int>(ms));
  return out;
}

// The length of the well-formed UTF-8 character at `at` that is no C1
// control (U+0080 to U+009F); 0 otherwise.
size_t CharacterAt(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  // Continuation bytes (80 to BF), C0, C1 and anything above F4 cannot start a well-formed
  // character.
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || text.size() - at < length) return 0;
  // Keeps the lead byte's payload bits. For C3 A9 the mask is 1F, which leaves 3; the loop then
  // makes (3 << 6) | 29 hex = U+00E9.
  uint32_t c = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // Indexed by length, the least value that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c <= 0x9F) return 0;
  return length;
}

// What a line holds comes from devices, drives, servers and files too: a
// control byte, a C1 control and a byte that is no UTF-8 are written as
// "\x1b", so that a terminal shows them and a line break starts no line.
std::string AsText(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const size_t length = byte >= 0x20 && byte < 0x7F ? 1 : byte >= 0x80 ? CharacterAt(text, at) : 0;
    if (length > 0) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
    // Moves on by one byte only, so the next may still start a character: E2 41 comes out as
    // "\xe2A".
    ++at;
  }
  return out;
}

}  // namespace

void SetStderrLevel(Level level) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stderrLevel = level;
}

bool OpenSupportLog(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The old log is closed before the new one is opened, so a failed open leaves no support log at
  // all.
  if (g_support) std::fclose(g_support);
  std::string why;
  g_support = platform::OpenAppendRegularFile(path, why);
  if (!g_support && error) *error = why;
  return g_support != nullptr;
}

void CloseSupportLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_support) std::fclose(g_support);
  g_support = nullptr;
}

void Write(Level level, const char* module, const std::string& given) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const bool toStderr = level >= g_stderrLevel && g_stderrLevel != Level::Off;
  // The file's threshold is fixed at Info; SetStderrLevel does not change it.
  const bool toSupport = g_support && level >= Level::Info;
  if (!toStderr && !toSupport) return;
  const std::string text = AsText(given);
  if (toStderr) std::fprintf(stderr, "[%s] %s: %s\n", module, LevelName(level), text.c_str());
  if (toSupport) {
    std::fprintf(g_support, "%s [%s] %s: %s\n", Timestamp().c_str(), module, LevelName(level), text.c_str());
    // Flushed line by line, so that the last lines are not left in the stdio buffer if the process
    // dies.
    std::fflush(g_support);
  }
}

void WarnOnce(const char* module, const std::string& text) {
  static std::mutex seenMutex;
  static std::set<std::string> seen;
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    // The set lives as long as the process and grows with each distinct text, so a text with a
    // changing number in it is written every time. The block ends before Write, so seenMutex is
    // not held while g_mutex is taken.
    if (!seen.insert(std::string(module) + text).second) return;
  }
  Write(Level::Warn, module, text);
}

bool ByteTraceEnabled() {
  // Read once, at the first call; later changes to the environment have no effect. Unset, empty
  // and "0" mean off, any other value on.
  static const bool enabled = [] {
    const char* v = std::getenv("KORVEX_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return enabled;
}

// Bytes 1B 40 with direction "tx" give "tx 2: 1B 40". g_stderrLevel is not consulted, so a trace
// appears even at Level::Off.
void TraceBytes(const char* module, const char* direction, const void* data, size_t length) {
  if (!ByteTraceEnabled()) return;
  static const char digits[] = "0123456789ABCDEF";
  std::string text = std::string(direction) + " " + std::to_string(length) + ":";
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) {
    text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::fprintf(stderr, "[%s] trace: %s\n", module, text.c_str());
  }
}

}  // namespace platform::log
