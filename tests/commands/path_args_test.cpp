// Every command whose argument is a file path refuses one with a NUL inside: the system would read
// the path only up to the NUL, so "t.xlsx\0zzz" would write or read "t.xlsx" and report it done.
// (A photo path is no such argument: one with a NUL costs only the photo, see inventory_cmd_test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/command_fixture.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PathArguments : public testing::CommandFixture {};

TEST_F(PathArguments, APathWithANulInsideIsRefusedEverywhere) {
  // Files under the names the paths would be cut to, where a command could read them.
  const fs::path cut = tmp.path() / "t.xlsx";
  ok("export_inventory_template", {{"path", cut.string()}});
  ok("backup_database", {{"path", (tmp.path() / "b.db").string()}});
  fs::remove(cut);

  const std::string nul("\0zzz", 4);
  const std::string xlsx = cut.string() + nul;
  const std::string db = (tmp.path() / "b.db").string() + nul;
  const std::string expected_tail =
      "invalid value: string \"{}\\0zzz\", expected a file path without NUL characters";
  struct Case {
    std::string command;
    json args;
    std::string key;
    std::string shown;  // the path as the message shows it, before "\0zzz"
  } cases[] = {
      {"export_inventory_excel", {{"path", xlsx}}, "path", cut.string()},
      {"export_inventory_template", {{"path", xlsx}}, "path", cut.string()},
      {"import_inventory_excel", {{"path", xlsx}}, "path", cut.string()},
      {"backup_database", {{"path", db}}, "path", (tmp.path() / "b.db").string()},
      {"restore_database", {{"path", db}}, "path", (tmp.path() / "b.db").string()},
  };
  for (const auto& c : cases) {
    const std::string message = failure(c.command, c.args);
    EXPECT_EQ(message, fmt::format("invalid args `{}` for command `{}`: ", c.key, c.command) +
                           fmt::format(fmt::runtime(expected_tail), c.shown))
        << c.command;
  }
  // Nothing was written under the cut name, and nothing was imported from it.
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_EQ(ok("get_inventory_list", {{"filter", json::object()}}), json::array());
}

}  // namespace
}  // namespace tolvo
