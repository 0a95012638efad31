// Settings of the build (see cmake/BuildSettings.cmake). The access code and the
// key are secrets of the maker's servers: they go into request URLs and nowhere
// else; never print or log them.
#pragma once

namespace settings {
extern const char* const UpdateServerHost;
extern const char* const ServerAccessCode;
extern const char* const ConfigServerHost;
extern const char* const ConfigKey;
extern const char* const LoadCommandMarkerHex;  // 8 hex digits
extern const char* const Version;
}  // namespace settings
