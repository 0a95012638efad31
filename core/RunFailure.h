// Why a run failed, in words: which file, which step, and what the detector,
// its drive or the server did. The step that failed says what happened; each
// caller on the way up puts where it was in front of it; the worker that ends
// the run hands it to its host once (WorkerHost::RunFailed), just before the
// box that ends the run. The front ends read it from the host, never from a
// slot that another run could have written.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "format/UpdateFileKind.h"

class RunFailure {
 public:
  explicit RunFailure(std::string what) : m_reason(std::move(what)) {}

  // Puts where it happened in front: "the voice file" + ", " + "block 3 of 5: ...".
  RunFailure& Within(const std::string& where, const std::string& joint = ": ") {
    m_reason = where + joint + m_reason;
    return *this;
  }
  const std::string& Reason() const { return m_reason; }

 private:
  std::string m_reason;
};

// Why the download did not deliver a kind's file whole ("the server answered
// 404"), by UpdateFileKind; empty for a file that came whole. The download goes
// on without the file; the transfer, which then refuses it, names this.
using DownloadProblems = std::array<std::string, UpdateFileKindCount>;
