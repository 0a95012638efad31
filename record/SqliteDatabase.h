// The record in an SQLite file of this station: WAL, so that readers never stop
// a writer; a bounded wait on a lock held by another program; every commit on
// the disk before it returns (synchronous=FULL).
#pragma once

#include <memory>
#include <string>

#include "record/Database.h"

namespace record {

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path, int busyMilliseconds, std::string& error);

}  // namespace record
