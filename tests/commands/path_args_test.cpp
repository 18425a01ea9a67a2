// Every command that takes a file path refuses one with a NUL inside: the system would read the
// path only up to the NUL, so "t.xlsx\0zzz" would write or read "t.xlsx" and report it done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/pictures.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PathArguments : public testing::CommandFixture {};

json request(const std::string& photo) {
  return {{"item_name", "장갑"},         {"item_type", "소모품"},  {"item_size", ""},
          {"department_name", "총무팀"}, {"is_new", true},         {"asset_code", ""},
          {"inbound_quantity", 5},       {"outbound_quantity", 0}, {"outbound_to", ""},
          {"photo_source_path", photo},  {"public_base_url", ""},  {"generate_qr", false}};
}

TEST_F(PathArguments, APathWithANulInsideIsRefusedEverywhere) {
  // Files under the names the paths would be cut to, where a command could read them.
  const fs::path cut = tmp.path() / "t.xlsx";
  const fs::path picture = tmp.path() / "p.png";
  testing::write_picture(picture);
  ok("export_inventory_template", {{"path", cut.string()}});
  ok("backup_database", {{"path", (tmp.path() / "b.db").string()}});
  const json item = ok("create_inventory", {{"req", request("")}});
  fs::remove(cut);

  const std::string nul("\0zzz", 4);
  const std::string xlsx = cut.string() + nul;
  const std::string db = (tmp.path() / "b.db").string() + nul;
  const std::string png = picture.string() + nul;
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
      {"get_photo_base64", {{"photoPath", png}}, "photoPath", picture.string()},
      {"create_inventory", {{"req", request(png)}}, "req", picture.string()},
      {"create_inventory_batch", {{"req", request(png)}, {"quantity", 2}}, "req", picture.string()},
      {"update_inventory_status",
       {{"req",
         {{"qr_token", item["qr_token"]},
          {"department_name", "총무팀"},
          {"outbound_to", ""},
          {"outbound_quantity", 0},
          {"note", ""},
          {"photo_source_path", png}}}},
       "req",
       picture.string()},
  };
  for (const auto& c : cases) {
    const std::string message = failure(c.command, c.args);
    EXPECT_EQ(message, fmt::format("invalid args `{}` for command `{}`: ", c.key, c.command) +
                           fmt::format(fmt::runtime(expected_tail), c.shown))
        << c.command;
  }
  // Nothing was written under the cut name, and the refused requests stored nothing.
  EXPECT_FALSE(fs::exists(cut));
  const json list = ok("get_inventory_list", {{"filter", json::object()}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["photo_path"], "");
}

}  // namespace
}  // namespace tolvo
