// The record's tables, versioned in the record itself: made on first use,
// taken forward one version at a time, never dropped. A record of a newer
// version than this updater knows is refused, not touched.
//
//   korvex_schema  version                 one row: the version the tables are at
//   serials        serial (unique), state, station, unit_key, at
//                  state: reserved (handed out, its load not done yet), loaded,
//                  confirmed (the detector reported it), void (its load failed,
//                  or the detector reported another), seen (a detector came
//                  with it or reported it); a number in any state is never
//                  handed out again
//   units          one row per detector served (unit_key unique)
//   unit_files     each file that went whole into a unit
#pragma once

#include "record/Database.h"

namespace record {

constexpr int kSchemaVersion = 1;

// Makes or takes forward the tables; the reason in words when it cannot.
DbError PrepareSchema(Database& db, std::string& refusal);

}  // namespace record
