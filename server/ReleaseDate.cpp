// The release date at start-up. The request runs on a worker while the window
// is already up, and the field is filled when the answer comes: a slow or dead
// configuration server never holds the window. It keeps a short overall bound,
// and EXIT cuts it short. Every failure leaves the field empty, silently.
#include "server/ReleaseDate.h"

#include <functional>

#include "app/BuildSettings.h"
#include "app/ControlIds.h"
#include "app/CserialDlg.h"
#include "platform/http.h"
#include "platform/log.h"
#include "server/ReplyNumber.h"
#include "server/UpdateUrls.h"

namespace {
constexpr size_t kDateOffset = 26;
constexpr size_t kDateLength = 10;

std::string RequestReleaseDate(const UpdaterConfig& config, std::function<bool()> cancelled) {
  std::optional<std::string> url = BuildConfigUrl(ConfigServerBase(config), settings::ConfigKey);
  if (!url) {
    logx::Error("server", "the configuration URL would exceed " + std::to_string(kMaxUrlLength) + " characters");
    return {};
  }
  http::RequestOptions options;
  options.caFile = config.caFile;
  options.connectTimeoutMs = 4000;
  options.stallSeconds = 5;
  options.totalTimeoutMs = 8000;
  options.cancelled = std::move(cancelled);
  int32_t status = 0;
  http::TextResult reply = http::GetText(*url, options, kReleaseReplyLimit, [&](const http::ReplyHeaders& h) {
    status = ParseHeaderNumber(h.statusText);
    return status == 200;
  });
  logx::Info("server", "GET " + RedactUrl(*url) + ": " +
                           (reply.reach == http::Reach::Replied ? "status " + std::to_string(status) : "no reply") +
                           ", received " + std::to_string(reply.body.size()) +
                           (reply.error.empty() ? "" : ", " + reply.error));
  if (reply.reach != http::Reach::Replied || status != 200) return {};
  return ExtractReleaseDate(reply.body);
}
}  // namespace

std::string ExtractReleaseDate(const std::string& reply) {
  std::string date;
  for (size_t i = kDateOffset; i < reply.size() && i < kDateOffset + kDateLength && i < kReleaseReplyLimit; ++i) {
    if (reply[i] == '\0') break;
    date += reply[i];
  }
  return date;
}

void CserialDlg::FetchDatabaseReleaseDate() {
  m_window.ShowControl(IDC_RELEASE_DATE, true);
  m_releaseDateFetched.store(false, std::memory_order_release);
  m_workers.Start([this] {
    const std::string DB_ReleaseDate = RequestReleaseDate(m_config, [this] { return m_workers.ShuttingDown(); });
    // Only the field and its member change: the rest of the dialog's members
    // are not pushed into their controls behind the user's back.
    // Marked done on the window's thread too, so that a loop waiting for it
    // sees it as soon as the field is filled.
    m_window.CallOnWindowThread([&] {
      m_strReleaseDate = DB_ReleaseDate;
      m_window.SetControlText(IDC_RELEASE_DATE, m_strReleaseDate);
      m_releaseDateFetched.store(true, std::memory_order_release);
    });
    m_releaseDateFetched.store(true, std::memory_order_release);
  });
}
