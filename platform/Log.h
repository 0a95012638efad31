// One log facade for the whole program: levels, a module tag ("[serial]",
// "[download]", "[drive]" ...), a stderr sink and an optional support-log file.
// KORVEX_TRACE=1 in the environment turns on tracing of every byte on the serial
// link. Access codes and keys never reach it: callers log URLs through
// RedactUrl (server/) and never log settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::log {

enum class Level { Trace = 0, Debug, Info, Warn, Error, Off };

void SetStderrLevel(Level level);
// Opens (appends to) a support log that records Info and above with timestamps.
// It must be a regular file: a FIFO, a device or a folder is refused, never waited on.
bool OpenSupportLog(const std::string& path, std::string* error);
void CloseSupportLog();

void Write(Level level, const char* module, const std::string& text);
inline void Trace(const char* m, const std::string& t) { Write(Level::Trace, m, t); }
inline void Debug(const char* m, const std::string& t) { Write(Level::Debug, m, t); }
inline void Info(const char* m, const std::string& t) { Write(Level::Info, m, t); }
inline void Warn(const char* m, const std::string& t) { Write(Level::Warn, m, t); }
inline void Error(const char* m, const std::string& t) { Write(Level::Error, m, t); }
// A warning that a poll would repeat every second (a device that cannot be
// opened): written the first time its text is seen, then no more.
void WarnOnce(const char* module, const std::string& text);

// True when KORVEX_TRACE asks for the bytes of the serial link.
bool ByteTraceEnabled();
// Logs bytes as hex at Trace level when byte tracing is on ("tx"/"rx").
void TraceBytes(const char* module, const char* direction, const void* data, size_t length);

}  // namespace platform::log
