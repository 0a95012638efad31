// The update server asked once as the bench starts, so that a server that
// cannot be reached (a mistyped URL, the network or the proxy away, a CA file
// that does not vouch for it) is said once, before any detector is served,
// instead of by every unit once its detector was identified.
#pragma once

#include <functional>
#include <string>

struct UpdaterConfig;

// How long the check may take, connection and TLS included.
constexpr long kUpdateServerCheckMs = 6000;

// One GET of the root ("/") of the update server's base: no detector, serial
// number, access code or key goes with it. It goes as a run's file requests go
// (the HTTP layer's certificate checks, config.caFile, config.proxyUrl, their
// user agent) within kUpdateServerCheckMs; `cancelled` cuts it short.
// Empty when the server answered: any reply of the server itself counts (what
// its root says tells nothing of its update endpoint), but not a 502 or 504,
// by which a proxy or gateway on the way says that it could not reach the
// server behind it. Otherwise one line:
//   the update server http://... cannot be reached[ through the proxy http://...]: why
std::string UpdateServerProblem(const UpdaterConfig& config, const std::function<bool()>& cancelled = {});
