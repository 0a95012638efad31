// The status log's text, built as a whole from the shared device state.
#pragma once

#include <string>

// Empty when no detector is connected.
std::string BuildStatusLogText();
