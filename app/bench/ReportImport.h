// --import-report FILE: an earlier bench's report (its JSON values, in any
// valid spelling) and its journal FILE.serials, taken into the record so that
// none of their numbers is ever handed out again. What cannot be read is named.
#pragma once

#include <string>

#include "record/BenchRecord.h"

// 0 when everything was taken in, 1 when something was not (named on stderr).
int ImportReport(record::BenchRecord& into, const std::string& report, const char* program);

// One report entry as a unit of the record; false and why when it is none.
bool UnitFromReportEntry(const std::string& json, record::UnitRecord& unit, std::string& why);
