// The words for a detector's port that would not open: the same in the
// window's message box, on the console and in --list. Each names the device
// and what to do about it.
#pragma once

#include <string>
#include <vector>

#include "platform/PortHolders.h"
#include "platform/SerialPort.h"

// `holders` are the programs that hold the port (may be empty: not known);
// `osMessage` is the system's word for any other refusal. Empty for None.
std::string PortRefusalText(const std::string& device, platform::serialio::OpenRefusal refusal,
                            const std::vector<platform::serialio::PortHolder>& holders, const std::string& osMessage);
