// The simulator's options for the loading exchange.
#pragma once

#include <string>
#include <vector>

#include "LoadingExchange.h"

// Takes args[i] (and its value, advancing i) when it is a loading option.
// Returns false when it is not one; sets `ok` false and `error` on a bad value.
bool ParseLoadingOption(const std::vector<std::string>& args, size_t& i, LoadingOptions& options, bool& ok,
                        std::string& error);
std::string LoadingUsageText();
