/*
 * Asks the configuration server for its reply and cuts the date out of it, blocking the calling
 * thread until the request ends. The status caught in the header callback is used twice: to refuse
 * a reply that is not 200 as soon as its headers come, and at the end to decide whether the body
 * goes to ExtractReleaseDate. A failed request ends in an empty string, so the caller learns the
 * cause only from the log.
 */
#include "server/ReleaseDateRequest.h"

#include "core/BuildSettings.h"
#include "core/ServerBases.h"
#include "core/UpdaterConfig.h"
#include "format/ReleaseDate.h"
#include "format/ReplyNumber.h"
#include "format/UpdateUrls.h"
#include "platform/Http.h"
#include "platform/Log.h"

std::string RequestReleaseDate(const UpdaterConfig& config, std::function<bool()> cancelled) {
  std::optional<std::string> url = BuildConfigUrl(ConfigServerBase(config), settings::ConfigKey);
  if (!url) {
    platform::log::Error("server",
                         "the configuration URL would exceed " + std::to_string(kMaxUrlLength) + " characters");
    return {};
  }
  platform::http::RequestOptions options;
  options.caFile = config.caFile;
  // The bounds overlap: a connection made after 3.5 s leaves 4.5 s of the overall 8000 ms, so the
  // request ends before a 5 s stall can be counted.
  options.connectTimeoutMs = 4000;
  options.stallSeconds = 5;
  options.totalTimeoutMs = 8000;
  options.cancelled = std::move(cancelled);
  options.proxy = config.proxyUrl;
  // Each hop is named as it is left; the final reply's line follows as before.
  options.redirected = [at = *url](const std::string& status, const std::string& to) mutable {
    platform::log::Info("server", "GET " + RedactUrl(at) + ": status " + status + ", redirected to " + RedactUrl(to));
    // The lambda keeps its own copy of the address, hence mutable: after a hop from A to B it
    // holds B, and the next hop is logged as leaving B.
    at = to;
  };
  // Stays 0 when no headers arrive, which the test for 200 at the end rejects as well.
  int32_t status = 0;
  platform::http::TextResult reply = platform::http::GetText(*url, options, kReleaseReplyLimit,
                                                             [&](const platform::http::ReplyHeaders& h) {
                                                               status = ParseHeaderNumber(h.statusText);
                                                               return status == 200;
                                                             });
  platform::log::Info("server", "GET " + RedactUrl(*url) + ": " +
                                    (reply.reach == platform::http::Reach::Replied ? "status " + std::to_string(status)
                                                                                   : "no reply") +
                                    ", received " + std::to_string(reply.body.size()) +
                                    (reply.error.empty() ? "" : ", " + reply.error));
  if (reply.reach != platform::http::Reach::Replied || status != 200) return {};
  return ExtractReleaseDate(reply.body);
}
