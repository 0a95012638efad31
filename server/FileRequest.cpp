// The file request. The announced length reaches DownloadLength before the
// status is judged, and each piece of the body moves DownloadedBytes and
// ProgressPercent on at once, so the dialog's timers show the download live.
#include "server/FileRequest.h"

#include <algorithm>

#include "core/Timing.h"
#include "core/UpdaterConfig.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "format/ReplyNumber.h"
#include "format/UpdateUrls.h"
#include "platform/Http.h"
#include "platform/Log.h"

namespace {

class DownloadCounters : public platform::http::FileSink {
 public:
  bool OnHeaders(const platform::http::ReplyHeaders& headers) override {
    announced = static_cast<uint32_t>(ParseHeaderNumber(headers.contentLengthText));
    DownloadLength.store(announced);
    status = ParseHeaderNumber(headers.statusText);
    if (status != 200) return false;
    DownloadedBytes.store(0);
    return true;
  }
  void OnBodyBytes(uint32_t n) override {
    uint32_t done = DownloadedBytes.load() + n;
    DownloadedBytes.store(done);
    uint32_t length = DownloadLength.load();
    // Unsigned 32-bit arithmetic, fraction dropped, not clamped at 100.
    ProgressPercent.store(length == 0 ? 0 : static_cast<int32_t>(done * 100u / length));
  }
  uint32_t announced = 0;
  int32_t status = 0;
};

}  // namespace

FileRequestResult RequestUpdateFile(WorkerHost& host, const std::string& url, UpdateFileKind kind) {
  UpdateFileSlot slot = UpdateFileSlotOf(kind);
  platform::http::RequestOptions options;
  options.userAgent = "HTTPFILE";
  options.caFile = host.Config().caFile;  // a local mirror may serve the files over HTTPS
  // A stall ends a request, and so does the overall bound, however slowly a server trickles on.
  const Timing& timing = host.Config().timing;
  options.stallSeconds = std::max<long>(1, static_cast<long>((timing.fileRequestStall.count() + 999) / 1000));
  options.totalTimeoutMs = static_cast<long>(timing.fileRequestBound.count());
  options.cancelled = [&host] { return host.Workers().ShuttingDown(); };
  options.proxy = host.Config().proxyUrl;
  // Each hop is named as it is left; the final reply's line follows as before.
  options.redirected = [at = url](const std::string& status, const std::string& to) mutable {
    platform::log::Info("download", "GET " + RedactUrl(at) + ": status " + status + ", redirected to " + RedactUrl(to));
    at = to;
  };

  DownloadCounters counters;
  platform::http::FileResult reply = platform::http::GetFile(url, options, slot.data, slot.capacity, counters);
  const std::string shown = RedactUrl(url);

  FileRequestResult result;
  result.announced = counters.announced;
  result.status = counters.status;
  result.received = reply.received;
  if (reply.reach == platform::http::Reach::NoSession || reply.reach == platform::http::Reach::NoServer) {
    platform::log::Error("download", "GET " + shown + ": " + reply.error);
    result.failure = RunFailure("the update server could not be reached" +
                                (reply.error.empty() ? std::string() : " (" + reply.error + ")"))
                         .Within(std::string("the ") + UpdateFileKindName(kind) + " file could not be downloaded");
    result.outcome = reply.reach == platform::http::Reach::NoSession ? FileRequestOutcome::NoInternetHandle
                                                                     : FileRequestOutcome::NoServer;
    return result;
  }
  platform::log::Info("download", "GET " + shown + ": status " + std::to_string(counters.status) + ", announced " +
                                      std::to_string(counters.announced) + ", received " +
                                      std::to_string(reply.received) + (reply.error.empty() ? "" : ", " + reply.error));
  if (counters.status != 200) {
    result.outcome = FileRequestOutcome::NotAvailable;
    return result;
  }
  result.outcome = FileRequestOutcome::Received;
  result.whole = counters.announced > 0 && reply.received == counters.announced && !reply.truncated &&
                 counters.announced <= slot.capacity;
  return result;
}
