// What a detector's volume label says: the model code in characters 0 to 3 and
// the serial number from character 6 on. Pure code.
#pragma once

#include <cstddef>
#include <string>

// The model name of a label (compared case-sensitively; "KorvexSol" for any other
// code, the empty label included). `label` holds `size` bytes, zero-filled.
const char* DriveModelFromLabel(const char* label, size_t size);
// Copies 7 bytes of the label from character 6 on into `serial` (at least 8
// bytes), stopping at the label's end and zero-filling the rest.
void DriveSerialFromLabel(const char* label, size_t size, char* serial, size_t serialSize);
