// --import-report FILE: an earlier bench's report (its JSON values, in any
// valid spelling) and its journal FILE.serials, taken into the record so that
// none of their numbers is ever handed out again. What cannot be read is named.
#pragma once

#include <string>
#include <vector>

#include "record/BenchRecord.h"

// 0 when everything was taken in, 1 when something was not (named on stderr).
int ImportReport(record::BenchRecord& into, const std::string& report, const char* program);

// One report entry as a unit of the record, and the numbers it names that the
// unit's own fields do not hold (`others`); false and why when it is none.
bool UnitFromReportEntry(const std::string& json, record::UnitRecord& unit, std::vector<std::string>& others,
                         std::string& why);
