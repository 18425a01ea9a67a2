// A test fixture for commands run through tolvo-invoke on a fresh data folder of its own. The
// credentials' key file goes to data()/../xdg-data, never into the real home folder, the user's
// runtime folder is data()/../xdg-runtime and the temporary folder data()/../tmp.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo::testing {

class CommandFixture : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return tmp.path() / "data"; }
  std::filesystem::path key_home() const { return tmp.path() / "xdg-data"; }
  // The user's runtime folder, which lives in memory on a desktop, and the temporary folder.
  std::filesystem::path runtime_dir() const { return tmp.path() / "xdg-runtime"; }
  std::filesystem::path temp_dir() const { return tmp.path() / "tmp"; }

  // One run with the arguments as JSON text, exactly as given.
  ProcessResult raw(const std::string& command, const std::string& args_text) const {
    if (!deadline) return invoke(data().string(), command, args_text, cwd);
    ProcessResult r =
        run_process({TOLVO_INVOKE_PATH, command, args_text}, invoke_env(data().string()), {},
                    {.cwd = cwd, .kill_after = deadline});
    EXPECT_FALSE(r.killed) << command << " was still running after the deadline";
    return r;
  }
  virtual ProcessResult call(const std::string& command, const nlohmann::json& args) const {
    return raw(command, args.dump());
  }
  // A call that must succeed quietly (nothing on standard error); its reply parsed.
  nlohmann::json ok(const std::string& command,
                    const nlohmann::json& args = nlohmann::json::object()) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.err, "") << command;
    return r.exit_status == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }
  // A call that must fail with nothing on standard output; its error text without the line feed.
  std::string failure(const std::string& command, const nlohmann::json& args) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 1) << command << ": " << r.out;
    EXPECT_EQ(r.out, "") << command;
    if (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
    return r.err;
  }

  TempDir tmp;
  std::string cwd;  // the program's working folder, when a test sets one
  // Set by a test of something that must not wait: a call still running then is killed (and
  // the test fails instead of hanging).
  std::optional<std::chrono::milliseconds> deadline;
};

}  // namespace tolvo::testing
