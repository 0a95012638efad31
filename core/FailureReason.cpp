#include "core/FailureReason.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::string g_reason;
std::string g_downloadProblems[UpdateFileKindCount];

}  // namespace

void RecordFailureReason(const std::string& reason) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reason = reason;
}

std::string RecordedFailureReason() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_reason;
}

void ClearFailureReason() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reason.clear();
}

void RecordDownloadProblem(UpdateFileKind kind, const std::string& problem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (kind < UpdateFileKindCount) g_downloadProblems[kind] = problem;
}

std::string DownloadProblem(UpdateFileKind kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return kind < UpdateFileKindCount ? g_downloadProblems[kind] : std::string();
}

void ClearDownloadProblems() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& problem : g_downloadProblems) problem.clear();
}
