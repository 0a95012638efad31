/*
 * Turns a DbError into words for a person: a fixed phrase for its kind, then the database's own
 * message in brackets when there is one.
 */
#include "record/Database.h"

namespace record {

std::string FailureWords(const DbError& e) {
  std::string words;
  // There is no default case, so a compiler can warn when a new DbFailure has no words.
  switch (e.kind) {
    case DbFailure::None: return "";
    case DbFailure::Busy: words = "it is locked by another program"; break;
    case DbFailure::Unreachable: words = "the database cannot be reached"; break;
    case DbFailure::Full: words = "its disk is full"; break;
    case DbFailure::ReadOnly: words = "it cannot be written (read-only)"; break;
    case DbFailure::Conflict: words = "another station took the same entry at once"; break;
    case DbFailure::Replaced: words = "it was deleted or replaced while the bench ran"; break;
    case DbFailure::Other: words = "the database failed"; break;
  }
  return e.message.empty() ? words : words + " (" + e.message + ")";
}

}  // namespace record
