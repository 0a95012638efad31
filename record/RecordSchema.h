// The record's tables, versioned in the record itself: made on first use,
// taken forward one version at a time, never dropped. A record of a newer
// version than this updater knows is refused, not touched.
//
//   korvex_schema  version                 one row: the version the tables are at
//   serials        serial (unique), state, station, unit_key, at, source
//                  state: reserved (handed out, its load not done yet), loaded,
//                  confirmed (the detector reported it), void (its load failed,
//                  or the detector reported another), seen (a detector came
//                  with it or reported it); a number in any state is never
//                  handed out again
//                  source (version 3): pool (handed out from a --serials pool),
//                  typed (typed or scanned from the detector's label),
//                  detector (a detector came with it or reported it)
//   units          one row per detector served (unit_key unique); serial_source
//                  (version 3): how its serial_given was chosen, pool or typed
//                  (empty when it was given none)
//   unit_files     each file that went whole into a unit
//   korvex_record  id, kind                one row (version 2): which record this
//                  is, for ever (an outbox keeps what waits for one record by
//                  its id), and whether it is a record or a station's outbox
#pragma once

#include "record/Database.h"

namespace record {

constexpr int kSchemaVersion = 3;

enum class RecordKind { Record, Outbox };

// Makes or takes forward the tables, a new record being of `kind`; the
// reason in words when it cannot (`refusal` for a record this updater must
// not touch). `id` gets the record's id and `isKind` what it is.
DbError PrepareSchema(Database& db, RecordKind kind, std::string& id, RecordKind& isKind, std::string& refusal);

}  // namespace record
