// The window's status line: one line under the status log saying what the
// window waits for, or how the last update ended.
#pragma once

#include <string>

inline constexpr const char* kWaitingForDetectorHint = "Waiting for a detector... (connect it over USB)";
inline constexpr const char* kIdentifyingHint = "Identifying the detector...";

// From the device state: the hint while nothing happens (no detector, or one
// not identified yet), else empty. A detector that asks for its serial number
// has its prompt, and one being updated its status log.
std::string StatusLineHint();

// How an update ended, from its box's text and the reason recorded for it.
std::string UpdateEndLine(const std::string& boxText, const std::string& reason);

// What a person can do after a failure, from the run's state at its box: the
// detector gone, left partly loaded, or untouched. Empty for a box that ends
// nothing (no reason was recorded).
std::string NextStep(const std::string& reason);
