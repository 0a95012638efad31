// The model table. "OlvantaQT" sits above "Olvanta" and "KorvexSolRay" above
// the shorter KorvexSol names because a row matches on the name's length only.
#include "format/ModelTable.h"

#include <cstring>

namespace {
const ModelRow kRows[] = {
    {"OlvantaQT", "OLVB", "vce", "rom", true}, {"Olvanta", "OLVA", "vce", "rom", true},
    {"KorvexSolRay", "R", "vce", "rom", true}, {"KorvexSolT", "T", "vce", "rom", true},
    {"KorvexSolN", "NV", "vce", "rom", true},  {"KorvexQuill", "Q", "voi", "efm", false},
    {nullptr, "L", "vce", "rom", true},
};
}  // namespace

const ModelRow& ModelRowFor(const char* model, size_t size) {
  for (const ModelRow& row : kRows) {
    if (!row.name) return row;
    size_t n = std::strlen(row.name);
    if (n <= size && std::memcmp(model, row.name, n) == 0) return row;
  }
  return kRows[sizeof kRows / sizeof kRows[0] - 1];
}
