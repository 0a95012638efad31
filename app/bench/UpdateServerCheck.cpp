#include "app/bench/UpdateServerCheck.h"

#include "core/ServerBases.h"
#include "core/UpdaterConfig.h"
#include "format/ReplyNumber.h"
#include "format/UpdateUrls.h"
#include "platform/Http.h"
#include "platform/Log.h"

std::string UpdateServerProblem(const UpdaterConfig& config, const std::function<bool()>& cancelled) {
  const std::string base = UpdateServerBase(config);
  platform::http::RequestOptions options;
  options.userAgent = "HTTPFILE";  // a server or proxy that sorts requests by agent sorts this as a run's
  options.caFile = config.caFile;
  options.proxy = config.proxyUrl;
  options.connectTimeoutMs = kUpdateServerCheckMs;
  options.stallSeconds = (kUpdateServerCheckMs + 999) / 1000;
  options.totalTimeoutMs = kUpdateServerCheckMs;
  options.cancelled = cancelled;
  options.redirected = [](const std::string& status, const std::string& to) {
    platform::log::Info("bench", "the update server's root: status " + status + ", redirected to " + RedactUrl(to));
  };
  // The body is not read: the headers say that the server is there.
  const platform::http::TextResult reply = platform::http::GetText(
      base + "/", options, 0, [](const platform::http::ReplyHeaders&) { return false; });
  // Through a proxy it may be the proxy that is out of reach: it is named
  // (--proxy is http://host:port, no user name).
  const std::string unreachable = "the update server " + base + " cannot be reached" +
                                  (config.proxyUrl.empty() ? "" : " through the proxy " + config.proxyUrl) + ": ";
  if (cancelled && cancelled()) return "the check of the update server " + base + " was stopped";
  if (reply.reach != platform::http::Reach::Replied)
    return unreachable + (reply.error.empty() ? "no reply" : reply.error);
  const int32_t status = ParseHeaderNumber(reply.headers.statusText);
  platform::log::Info("bench", "the update server " + base + " answered: status " + reply.headers.statusText);
  if (status == 502 || status == 504)
    return unreachable + "a proxy or gateway on the way answered " + reply.headers.statusText +
           " (it could not reach the server)";
  return "";
}
