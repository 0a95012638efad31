// The record in a PostgreSQL database that several stations share (libpq). The
// password comes only from libpq's own sources (a password file, a service
// file, the environment), never from the connection text the bench is given.
#pragma once

#include <memory>
#include <string>

#include "record/Database.h"

namespace record {

// True when `target` names a PostgreSQL database: a postgresql:// URI or
// libpq's key=value form.
bool IsPostgresTarget(const std::string& target);

// Refuses a connection text that carries a password or asks for TLS that this
// build cannot give; the text's host, port, database and user otherwise, for
// messages (`description`).
bool CheckPostgresTarget(const std::string& target, std::string& description, std::string& error);

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& target, std::string& error);

}  // namespace record
