// Maintenance and sample-data commands through tolvo-invoke on a fresh data folder, with real
// database files: backup, restore (and its refusals), clearing, the bulk QR redraw, sample data.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_names;
using testing::ProcessResult;
using testing::TempDir;

json stock_request() {
  return {{"item_name", "장갑"},         {"item_type", "소모품"},  {"item_size", ""},
          {"department_name", "총무팀"}, {"is_new", true},         {"asset_code", ""},
          {"inbound_quantity", 5},       {"outbound_quantity", 0}, {"outbound_to", ""},
          {"photo_source_path", ""},     {"public_base_url", ""},  {"generate_qr", false}};
}

class Maintenance : public ::testing::Test {
 protected:
  fs::path data() const { return tmp.path() / "data"; }
  ProcessResult call(const std::string& command, const json& args) const {
    return testing::invoke(data().string(), command, args.dump());
  }
  json ok(const std::string& command, const json& args = json::object()) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 0) << command << ": " << r.err;
    return r.exit_status == 0 ? json::parse(r.out) : json();
  }
  std::string raw_ok(const std::string& command, const json& args = json::object()) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 0) << command << ": " << r.err;
    return r.out;
  }
  std::string failure(const std::string& command, const json& args) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 1) << command << ": " << r.out;
    if (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
    return r.err;
  }
  std::vector<std::string> tokens() const {
    std::vector<std::string> out;
    for (const auto& item : ok("get_inventory_list", {{"filter", json::object()}})) {
      out.push_back(item["qr_token"]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir tmp;
};

TEST_F(Maintenance, BackupThenRestoreBringsBackItemsHistoryAndSettings) {
  ok("generate_local_dummy_data", {{"count", 3}});
  ok("update_settings", {{"patch", {{"printer_name", "before"}}}});
  const auto before = tokens();
  const fs::path backup = tmp.path() / "new" / "folder" / "backup.db";
  // Keys in record order, the path exactly as given.
  EXPECT_EQ(raw_ok("backup_database", {{"path", backup.string()}}),
            "{\"success\":true,\"message\":\"DB 백업이 완료되었습니다.\",\"path\":" +
                json(backup.string()).dump() + "}\n");

  ok("create_inventory", {{"req", stock_request()}});
  ok("update_settings", {{"patch", {{"printer_name", "after"}}}});
  json restored = ok("restore_database", {{"path", backup.string()}});
  EXPECT_EQ(restored["message"], "DB 복원이 완료되었습니다. 목록을 새로고침했습니다.");
  EXPECT_EQ(restored["path"], backup.string());
  EXPECT_EQ(tokens(), before);
  EXPECT_EQ(ok("get_settings")["printer_name"], "before");
  EXPECT_EQ(ok("get_inventory_history", {{"qrToken", before[0]}}).size(), 1u);

  // A second backup onto the same file replaces its content.
  ok("clear_local_inventory");
  ok("backup_database", {{"path", backup.string()}});
  ok("generate_local_dummy_data", {{"count", 2}});
  ok("restore_database", {{"path", backup.string()}});
  EXPECT_TRUE(tokens().empty());
}

TEST_F(Maintenance, RestoreRefusesWhatIsNoDatabaseAndLeavesTheLiveOneAlone) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const auto before = tokens();
  std::ofstream(tmp.path() / "text.db") << "this is not a database, just some text in a file";
  std::ofstream(tmp.path() / "empty.db");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(tmp.path() / "missing.db").string(), "unable to open database file"},
      {(tmp.path() / "text.db").string(), "file is not a database"},
      {(tmp.path() / "empty.db").string(), "file is empty, not a database backup"},
      {"", "no database file was named"},
      {":memory:", "\":memory:\" names no database file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("restore_database", {{"path", c.path}}), c.message) << c.path;
    EXPECT_EQ(tokens(), before) << c.path;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "missing.db"));
  // Backups into nothing are refused rather than reported as done.
  EXPECT_EQ(failure("backup_database", {{"path", ""}}), "no database file was named");
  EXPECT_EQ(failure("backup_database", {{"path", ":memory:"}}),
            "\":memory:\" names no database file");
}

TEST_F(Maintenance, BackupOntoALockedFileFailsAndKeepsItsContent) {
  ok("generate_local_dummy_data", {{"count", 1}});
  const fs::path target = tmp.path() / "held.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(target.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(holder, "CREATE TABLE keep(x); INSERT INTO keep VALUES (7); BEGIN EXCLUSIVE;",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(failure("backup_database", {{"path", target.string()}}), "database is locked");
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  auto rows = testing::run_process({"/usr/bin/sqlite3", target.string(), "SELECT x FROM keep"});
  EXPECT_EQ(rows.out, "7\n");
}

TEST_F(Maintenance, ClearingCountsItemsAndKeepsFiles) {
  EXPECT_EQ(raw_ok("clear_local_inventory"),
            "{\"success\":true,\"message\":\"로컬 재고 0건이 삭제되었습니다.\",\"path\":\"\"}\n");
  ok("generate_local_dummy_data", {{"count", 6}});
  const auto photos = file_names(data() / "uploads");
  EXPECT_EQ(ok("clear_local_inventory")["message"], "로컬 재고 6건이 삭제되었습니다.");
  EXPECT_TRUE(tokens().empty());
  EXPECT_EQ(file_names(data() / "uploads"), photos);
  EXPECT_EQ(file_names(data() / "qr").size(), 4u);  // indexes 1 to 4 are QR items
}

TEST_F(Maintenance, RegenerateAllRedrawsQrFilesAndDropsBarcodes) {
  // Stock items only and no folder: nothing is created.
  for (int i = 0; i < 3; ++i) ok("create_inventory", {{"req", stock_request()}});
  json none = ok("regenerate_all_qr_images");
  EXPECT_EQ(none["message"], "QR 이미지 재생성 완료: 0건 (수량 재고 건너뜀: 3건)");
  EXPECT_EQ(none["path"], (data() / "qr").string());
  EXPECT_FALSE(fs::exists(data() / "qr"));

  json req = stock_request();
  req["generate_qr"] = true;
  const std::string token = ok("create_inventory", {{"req", req}})["qr_token"];
  ok("update_settings", {{"patch", {{"code_type", "barcode"}}}});
  ok("regenerate_qr", {{"qrToken", token}});
  fs::create_directories(data() / "qr");
  std::ofstream(data() / "qr" / "notes.txt") << "stays";
  std::ofstream(data() / "qr" / "LOUD.PNG") << "stays";
  std::ofstream(data() / "qr" / "gone.png") << "goes";
  json all = ok("regenerate_all_qr_images");
  EXPECT_EQ(all["message"], "QR 이미지 재생성 완료: 1건 (수량 재고 건너뜀: 3건)");
  auto names = file_names(data() / "qr");
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"LOUD.PNG", token + ".png", "notes.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(Maintenance, SampleDataFollowsThePattern) {
  json result = ok("generate_local_dummy_data", {{"count", 36}});
  EXPECT_EQ(result["message"], "로컬 더미 36건 생성 완료 (사진 포함)");
  EXPECT_EQ(result["path"], (data() / "uploads").string());
  json items = ok("get_inventory_list", {{"filter", json::object()}});
  ASSERT_EQ(items.size(), 36u);
  std::map<std::string, json> by_code;
  for (const auto& item : items) by_code[item["asset_code"]] = item;
  // Stock items are numbered STK- in registration order, QR items QR-.
  const json& first = by_code.at("STK-000001");  // index 0
  EXPECT_EQ(first["item_name"], "겨울 작업복 상의");
  EXPECT_EQ(first["department_name"], "품질팀");
  EXPECT_EQ(first["is_new"], false);
  EXPECT_EQ(first["inbound_quantity"], 5);
  EXPECT_EQ(first["outbound_quantity"], 2);
  EXPECT_EQ(first["outbound_to"], "제품팀");
  const json& i35 = by_code.at("STK-000008");  // index 35
  EXPECT_EQ(i35["item_name"], "철제 보관 캐비닛");
  EXPECT_EQ(i35["department_name"], "시설팀");
  EXPECT_EQ(i35["inbound_quantity"], 34);
  EXPECT_EQ(i35["outbound_quantity"], 17);
  EXPECT_EQ(i35["outbound_to"], "순환자원파트");
  const json& i7 = by_code.at("QR-000006");  // index 7
  EXPECT_EQ(i7["item_name"], "작업 운동화");
  EXPECT_EQ(i7["outbound_quantity"], 1);
  EXPECT_EQ(i7["outbound_to"], "운영지원팀");
  const std::string token = i7["qr_token"];
  EXPECT_EQ(i7["photo_path"], "uploads/" + token + "_dummy0007.jpg");
  auto picture = testing::read_picture(data() / "uploads" / (token + "_dummy0007.jpg"));
  EXPECT_EQ(picture.width, 300);
  EXPECT_EQ(picture.height, 200);
  EXPECT_TRUE(fs::exists(data() / "qr" / (token + ".png")));
  EXPECT_FALSE(fs::exists(data() / "qr" / (first["qr_token"].get<std::string>() + ".png")));
  EXPECT_EQ(file_names(data() / "qr").size(), 28u);  // 36 less the 8 multiples of 5
}

TEST_F(Maintenance, SampleCountIsClampedAndMustBeUnsigned) {
  EXPECT_EQ(ok("generate_local_dummy_data", {{"count", 0}})["message"],
            "로컬 더미 1건 생성 완료 (사진 포함)");
  EXPECT_EQ(tokens().size(), 1u);
  EXPECT_NE(failure("generate_local_dummy_data", {{"count", -1}}).find("invalid args `count`"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvo
