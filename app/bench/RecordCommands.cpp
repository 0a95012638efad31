#include "app/bench/RecordCommands.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/bench/PrintableText.h"
#include "app/bench/RecordTarget.h"
#include "app/bench/ReportImport.h"
#include "app/start/Options.h"
#include "record/BenchRecord.h"
#include "record/RecordExport.h"

namespace {

std::unique_ptr<record::BenchRecord> OpenRecord(const Options& options, const char* program) {
  std::string error;
  const std::string target = RecordTarget(options, error);
  if (target.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return nullptr;
  }
  auto opened = record::BenchRecord::Open(target, error);
  if (!opened) std::fprintf(stderr, "%s: --record: %s\n", program, error.c_str());
  return opened;
}

std::string HistoryLine(const record::UnitRecord& u) {
  std::string serial = u.Serial().empty() ? "no serial number" : "serial " + u.Serial();
  // "given" from the pool, "typed" from the detector's label.
  if (!u.serialGiven.empty())
    serial += std::string(u.serialTyped ? " (typed" : " (given") +
              (u.serialReported.empty() || u.serialReported == u.serialGiven ? std::string(")")
                                                                             : ", reported " + u.serialReported + ")");
  std::string line = record::IsoTime(u.ended) + "  " + u.station + "  " + u.device +
                     (u.usbPath.empty() ? "" : " (" + u.usbPath + ")") + "  " + (u.model.empty() ? "?" : u.model) +
                     "  " + serial + "  ";
  line += u.ok ? "Updating OK (" + std::to_string(u.files.size()) + " files)"
               : "failed (status " + std::to_string(u.status) + "): " + u.reason;
  return line;
}

int History(record::BenchRecord& r, const Options& o, const char* program) {
  std::optional<std::chrono::system_clock::time_point> since;
  if (!o.since.empty()) record::ParseIsoTime(o.since, since.emplace());
  if (!o.historySerial.empty()) {
    std::optional<record::SerialEntry> entry;
    if (record::DbError e = r.Serial(o.historySerial, entry)) {
      std::fprintf(stderr, "%s: %s: %s\n", program, r.Describe().c_str(), record::FailureWords(e).c_str());
      return 1;
    }
    if (entry)
      std::printf("%s: %s%s (station %s, %s)\n", entry->serial.c_str(), entry->state.c_str(),
                  entry->source == "typed" ? ", typed" : "", PrintableText(entry->station).c_str(), entry->at.c_str());
    else std::printf("%s: the record holds nothing of it\n", o.historySerial.c_str());
  }
  std::vector<record::UnitRecord> units;
  if (record::DbError e = r.Units(o.historySerial, since, units)) {
    std::fprintf(stderr, "%s: %s: %s\n", program, r.Describe().c_str(), record::FailureWords(e).c_str());
    return 1;
  }
  for (const auto& u : units) std::printf("%s\n", PrintableText(HistoryLine(u)).c_str());
  return 0;
}

int Export(record::BenchRecord& r, const Options& o, const char* program) {
  std::optional<std::chrono::system_clock::time_point> since;
  if (!o.since.empty()) record::ParseIsoTime(o.since, since.emplace());
  std::vector<record::UnitRecord> units;
  if (record::DbError e = r.Units("", since, units)) {
    std::fprintf(stderr, "%s: %s: %s\n", program, r.Describe().c_str(), record::FailureWords(e).c_str());
    return 1;
  }
  const bool csv = o.exportFormat == "csv";
  if (csv) std::printf("%s\r\n", record::CsvHeader().c_str());
  for (const auto& u : units)
    std::printf(csv ? "%s\r\n" : "%s\n", (csv ? record::CsvLine(u) : record::ReportLine(u)).c_str());
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: the export could not be written\n", program);
    return 1;
  }
  return 0;
}

}  // namespace

bool IsRecordCommand(const Options& o) { return o.history || !o.exportFormat.empty() || !o.importReport.empty(); }

int RunRecordCommand(const Options& options, const char* program) {
  auto opened = OpenRecord(options, program);
  if (!opened) return ExitBadInput;
  if (options.history) return History(*opened, options, program);
  if (!options.exportFormat.empty()) return Export(*opened, options, program);
  return ImportReport(*opened, options.importReport, program);
}
