// Ids that no other record, unit or station has: 128 random bits in hex.
#pragma once

#include <string>

namespace record {

std::string NewRandomId();

}  // namespace record
