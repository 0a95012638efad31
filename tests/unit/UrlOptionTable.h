// The table cases of an option that takes a URL: each given text is taken as
// a row says or refused as a bad command line, in one line.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/start/Options.h"

namespace urloption {

struct Row {
  const char* given;
  const char* taken;  // nullptr: a bad command line
};

// Each row given to `option` on the command line of each front end in
// `consoles`: what `taken` reads back from the configuration, or a refusal in
// one line, on which `refused` checks the rest.
inline void ExpectTable(const std::string& option, const std::vector<Row>& rows, const std::vector<bool>& consoles,
                        const std::function<std::string(const UpdaterConfig&)>& taken,
                        const std::function<void(const std::string& given, const std::string& error)>& refused) {
  for (const auto& row : rows) {
    for (bool console : consoles) {
      std::string error;
      auto options = ParseOptions({option, row.given}, console, error);
      if (!row.taken) {
        EXPECT_FALSE(options) << option << " " << row.given;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        refused(row.given, error);
        continue;
      }
      ASSERT_TRUE(options) << option << " " << row.given << ": " << error;
      EXPECT_EQ(taken(options->config), row.taken);
    }
  }
}

}  // namespace urloption
