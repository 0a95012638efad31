// The download run: the update files of the attached detector, one request per
// kind in order, each into its static buffer. A kind is marked loadable only
// when this run received its file whole, so the transfer never loads a cut
// file, a file cut at its buffer's end, or a buffer left from an earlier run.
#include <algorithm>

#include "core/BuildSettings.h"
#include "core/DeviceState.h"
#include "core/RunFailure.h"
#include "core/ServerBases.h"
#include "core/UpdaterConfig.h"
#include "core/WorkerHost.h"
#include "core/WorkerThreads.h"
#include "format/ModelTable.h"
#include "format/UpdateUrls.h"
#include "platform/Log.h"
#include "platform/Network.h"
#include "server/DownloadWorker.h"
#include "server/FileRequest.h"

namespace {

constexpr char kNoConnection[] = "No internet connection";
constexpr char kNoInternetHandle[] = "Internet is not connect !!";
constexpr char kServerError[] = "Web server error";

void SetDownloadState(WorkerHost& host, uint8_t state) {
  DownloadState.store(state, std::memory_order_release);
  host.Workers().NotifyStateChanged();
}

// The run's reason goes to the host before the box that says the run is over
// (`box` may be null: a shutdown shows none).
void EndFailed(WorkerHost& host, const RunFailure& failure, const char* box) {
  host.RunFailed(failure);
  if (box) host.MessageBox(box, ui::MessageIcon::None);
  SetDownloadState(host, 0);
}

// A local mirror on this machine is reachable without any outside network.
bool ConnectionUsable(const WorkerHost& host) {
  return platform::net::HasUsableConnection(IsLoopbackBase(UpdateServerBase(host.Config())));
}

// Why a received file is not whole, as the user is told it.
std::string NotWholeWords(const FileRequestResult& result, uint32_t capacity) {
  if (result.announced == 0) return "the server did not announce the file's length";
  if (result.announced > capacity)
    return "the server announced " + std::to_string(result.announced) + " bytes, more than the " +
           std::to_string(capacity) + " such a file may have";
  if (result.received > result.announced)
    return "the server sent more than the " + std::to_string(result.announced) + " bytes it announced";
  return "the server sent " + std::to_string(result.received) + " of the " + std::to_string(result.announced) +
         " bytes it announced";
}

void RecordReceived(UpdateFileKind kind, const FileRequestResult& result, DownloadProblems& problems) {
  UpdateFileSlot slot = UpdateFileSlotOf(kind);
  slot.size->store(std::min(result.announced, slot.capacity));
  UpdateFileLoadable[kind].store(result.whole ? 1 : 0);
  if (!result.whole) problems[kind] = NotWholeWords(result, slot.capacity);
  if (!result.whole)
    platform::log::Warn("download", "file " + std::to_string(kind) + " did not come whole (announced " +
                                        std::to_string(result.announced) + ", received " +
                                        std::to_string(result.received) + "); it will not be loaded");
}

}  // namespace

void DownloadWorker(WorkerHost& host) {
  SetDownloadState(host, 1);
  DownloadFileIndex.store(0);
  for (auto& loadable : UpdateFileLoadable) loadable.store(0);
  DownloadProblems problems;

  if (!ConnectionUsable(host)) {
    platform::log::Error("download", "no usable network connection");
    EndFailed(host, RunFailure("no network connection can be used to reach the update server"), kNoConnection);
    return;
  }

  const ModelRow& row = ModelRowFor(DetectorModel, DetectorModelSize);
  const uint8_t fileCount = row.hasRadarFirmware ? 4 : 3;
  const std::string base = UpdateServerBase(host.Config());
  const std::string serial = DownloadSerial;

  for (uint8_t done = 0; done < fileCount; ++done) {
    ProgressPercent.store(0);
    if (serial.empty() || host.Workers().ShuttingDown()) {
      SetDownloadState(host, 0);
      return;
    }
    if (DownloadFileIndex.load() == RadarFirmware && !row.hasRadarFirmware) DownloadFileIndex.store(Firmware);
    const auto kind = static_cast<UpdateFileKind>(DownloadFileIndex.load());

    std::optional<std::string> url = BuildUpdateUrl(base, settings::ServerAccessCode, row, serial, kind);
    if (!url) {
      // The URL cannot be handed on whole; it is treated as a server that cannot be reached.
      platform::log::Error("download", "the request URL would exceed " + std::to_string(kMaxUrlLength) + " characters");
      EndFailed(host,
                RunFailure("its URL would exceed " + std::to_string(kMaxUrlLength) + " characters")
                    .Within(std::string("the ") + UpdateFileKindName(kind) + " file could not be requested"),
                kServerError);
      return;
    }
    FileRequestResult result = RequestUpdateFile(host, *url, kind);
    if (result.outcome == FileRequestOutcome::NoInternetHandle) {
      EndFailed(host, *result.failure, kNoInternetHandle);
      return;
    }
    if (result.outcome == FileRequestOutcome::NoServer) {
      EndFailed(host, *result.failure, host.Workers().ShuttingDown() ? nullptr : kServerError);
      return;
    }
    if (result.outcome == FileRequestOutcome::NotAvailable)
      problems[kind] = "the server answered " + std::to_string(result.status);
    if (result.outcome == FileRequestOutcome::Received) {
      ProgressPercent.store(100);
      RecordReceived(kind, result, problems);
    }
    DownloadFileIndex.store(DownloadFileIndex.load() + 1);
  }
  DownloadFileIndex.store(UpdateFileKindCount);
  ProgressPercent.store(0);
  host.KeepDownloadProblems(problems);  // before the transfer is let look at the files
  SetDownloadState(host, 2);            // release: the buffers, sizes and flags above are complete
  platform::log::Info("download", "download finished");
}
