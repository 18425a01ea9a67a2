// A test fixture for commands run through tolvo-invoke on a fresh data folder of its own.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo::testing {

class CommandFixture : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return tmp.path() / "data"; }

  virtual ProcessResult call(const std::string& command, const nlohmann::json& args) const {
    return invoke(data().string(), command, args.dump());
  }
  // A call that must succeed; its reply parsed.
  nlohmann::json ok(const std::string& command, const nlohmann::json& args) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 0) << command << ": " << r.err;
    return r.exit_status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // A call that must fail; its error text without the line feed.
  std::string failure(const std::string& command, const nlohmann::json& args) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 1) << command << ": " << r.out;
    if (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
    return r.err;
  }

  TempDir tmp;
};

}  // namespace tolvo::testing
