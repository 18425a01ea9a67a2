// get_settings and update_settings through tolvo-invoke on fresh data folders, with the
// credentials' key in a temporary folder of the child's own.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <fmt/format.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "db/repositories/settings_repo.h"
#include "dispatch/reply.h"
#include "support/command_fixture.h"
#include "support/stored_settings.h"

namespace tolvo {
namespace {

using testing::ProcessResult;

// The exact compact reply for a fresh folder, with its keys in a fixed order. It has 14 top-level
// keys and no sync_api_key field.
constexpr const char* kDefaultsReply =
    R"({"public_base_url":"","sync_api_url":"",)"
    R"("printer_name":"ZD-421T(203dpi) 지브라 ZD421T 바코드프린터","printer_host":"",)"
    R"("printer_port":9100,"label_width_mm":50.0,"label_height_mm":30.0,"label_copies":1,)"
    R"("server_port":261,"tls_enabled":false,"tls_client_count":5,)"
    R"("presets":{"item_names":["사무용 의자","사무용 책상","노트북","모니터","프린터","복합기",)"
    R"("냉장고","전자레인지","소화기","청소 도구","사무용품 세트"],)"
    R"("item_types":["가구","전자기기","사무용품","생활용품","안전용품","소모품","비품"],)"
    R"("item_sizes":[],)"
    R"("departments":["총무팀","자재팀","출고팀","영업팀","경영지원팀","관리팀","생산팀","물류팀",)"
    R"("인사팀","IT팀","구매팀","회계팀"],)"
    R"("outbound_targets":["총무팀","자재팀","출고팀","영업팀","경영지원팀","관리팀","생산팀",)"
    R"("물류팀","인사팀","IT팀","구매팀","회계팀"]},"last_reset_token":"","code_type":"qr"})";

class SettingsCommands : public testing::CommandFixture {
 protected:
  // Runs the command in a child process. The default arguments "{}" pass no values.
  ProcessResult invoke(const std::string& command, const std::string& args = "{}") const {
    return raw(command, args);
  }
  // A new connection each call reads what the child process committed. It returns one string per
  // app_settings row, or an empty vector when none is stored.
  std::vector<std::string> stored_row() const {
    auto conn = db::open_connection(data() / "inventory.db");
    auto stmt = db::Statement::prepare(conn->get(), "SELECT value FROM app_settings");
    std::vector<std::string> rows;
    while (*stmt->step()) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
    }
    return rows;
  }
};

TEST_F(SettingsCommands, FreshDataFolderAnswersTheDefaultsAndStoresNothing) {
  auto r = invoke("get_settings");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The child prints the reply followed by one newline.
  EXPECT_EQ(r.out, std::string(kDefaultsReply) + "\n");
  // Reading the settings does not store the defaults.
  EXPECT_TRUE(stored_row().empty());
}

TEST_F(SettingsCommands, UpdateThenGetAgreeAndTheRowHasSixteenKeys) {
  auto updated = invoke("update_settings", R"({"patch":{"code_type":"barcode"}})");
  ASSERT_EQ(updated.exit_status, 0) << updated.err;
  std::string expected = kDefaultsReply;
  // 16 is the length of "code_type":"qr": 11 characters for the quoted key, 1 for the colon and 4
  // for the quoted value.
  expected.replace(expected.find(R"("code_type":"qr")"), 16, R"("code_type":"barcode")");
  EXPECT_EQ(updated.out, expected + "\n");
  EXPECT_EQ(invoke("get_settings").out, expected + "\n");
  auto rows = stored_row();
  ASSERT_EQ(rows.size(), 1u);
  // ordered_json keeps the stored key order, so the first and last keys can be checked. The stored
  // row has 16 keys, two more than the reply shows.
  auto doc = nlohmann::ordered_json::parse(rows[0]);
  ASSERT_EQ(doc.size(), 16u);
  EXPECT_EQ(doc.begin().key(), "public_base_url");
  EXPECT_EQ(std::prev(doc.end()).key(), "code_type");
  EXPECT_EQ(doc.dump(), rows[0]);  // compact: no blanks or line breaks between tokens
  EXPECT_EQ(doc["code_type"], "barcode");
}

TEST_F(SettingsCommands, BadPatchFailsAndLeavesTheRowAlone) {
  // A valid update first, so that a stored row exists to compare against after each failure.
  ASSERT_EQ(invoke("update_settings", R"({"patch":{"label_copies":2}})").exit_status, 0);
  auto before = stored_row();
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {R"({"patch":{"printer_port":70000}})",
       "invalid args `patch` for command `update_settings`: invalid value: integer `70000`, "
       "expected u16"},
      {R"({})",
       "invalid args `patch` for command `update_settings`: command update_settings missing "
       "required key patch"},
      {R"({"patch":null})",
       "invalid args `patch` for command `update_settings`: invalid type: null, expected struct "
       "SettingsPatch"},
  };
  for (const auto& c : cases) {
    auto r = invoke("update_settings", c.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.error) + "\n");
    // A failed update must leave the stored row byte for byte as it was.
    EXPECT_EQ(stored_row(), before);
  }
}

TEST_F(SettingsCommands, CredentialIsNeitherStoredInTheClearNorAnswered) {
  // The reply below equals the defaults, so the credential is not echoed back.
  auto r = invoke("update_settings", R"({"patch":{"sync_api_key":"s3cret"}})");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kDefaultsReply) + "\n");
  // The raw bytes of the database and its WAL and shared-memory files are searched for the
  // plaintext. Files that do not exist are skipped.
  for (const char* name : {"inventory.db", "inventory.db-wal", "inventory.db-shm"}) {
    if (!std::filesystem::exists(data() / name)) continue;
    std::ifstream in(data() / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << name;
  }
  // The key lives with the user, not in the data folder.
  EXPECT_TRUE(std::filesystem::exists(key_home() / "tolvo-qrcode" / "settings.key"));
  EXPECT_EQ(invoke("get_settings").out.find("sync_api_key"), std::string::npos);
}

// A credential that cannot be protected fails the update with the JSON kind's prefix and a
// Korean text naming the key file (it was "the credential could not be protected: ..."), and
// nothing is stored.
TEST_F(SettingsCommands, AKeyFileThatCannotServeFailsTheUpdateNamingIt) {
  ASSERT_EQ(invoke("update_settings", R"({"patch":{"printer_name":"before"}})").exit_status, 0);
  const auto before = stored_row();
  const std::filesystem::path key = key_home() / "tolvo-qrcode" / "settings.key";
  std::filesystem::create_directories(key.parent_path());
  // An existing key file with unusable content makes the update fail and names the file.
  std::ofstream(key) << "short";
  auto r = invoke("update_settings", R"({"patch":{"sync_api_key":"s3cret"}})");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "JSON 직렬화 오류: 설정 키 파일이 손상되어 자격 증명을 보호하지 못했습니다: " +
                       key.string() + "\n");
  EXPECT_EQ(stored_row(), before);
  // A file where the key's folder should be: the system's reason stays, after the name.
  std::filesystem::remove_all(key_home());
  // A regular file where the key's folder would go makes creating the folder fail with "Not a
  // directory", which the message keeps after the path.
  std::ofstream(key_home()) << "x";
  r = invoke("update_settings", R"({"patch":{"sync_api_key":"s3cret"}})");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(
      r.err,
      "JSON 직렬화 오류: 설정 키 파일을 읽거나 만들지 못해 자격 증명을 보호하지 못했습니다: " +
          key.string() + " (Not a directory (os error 20))\n");
  EXPECT_EQ(stored_row(), before);
}

TEST_F(SettingsCommands, StoredDocumentThatCannotBeReadFailsBothCommands) {
  ASSERT_EQ(invoke("get_settings").exit_status, 0);  // creates the database
  {
    // A plain INSERT works because get_settings stored no row. An empty document lacks
    // public_base_url, so reading it fails.
    auto conn = db::open_connection(data() / "inventory.db");
    ASSERT_TRUE(conn->execute("INSERT INTO app_settings VALUES ('runtime_settings', '{}')").ok());
  }
  const std::string error =
      "JSON 직렬화 오류: missing field `public_base_url` at line 1 column 2\n";
  auto got = invoke("get_settings");
  EXPECT_EQ(got.exit_status, 1);
  EXPECT_EQ(got.err, error);
  // Even an empty patch fails, because the stored document is read before it is applied. The row
  // stays "{}".
  auto updated = invoke("update_settings", R"({"patch":{}})");
  EXPECT_EQ(updated.exit_status, 1);
  EXPECT_EQ(updated.err, error);
  EXPECT_EQ(stored_row(), std::vector<std::string>{"{}"});
}

// The user's own document, as version 1.0.7 stored it, answers both commands: a later key is
// defaulted, never required, and an update keeps the sealed credentials.
TEST_F(SettingsCommands, ADocumentOfVersion107AnswersBothCommands) {
  ASSERT_EQ(invoke("get_settings").exit_status, 0);  // creates the database
  {
    auto conn = db::open_connection(data() / "inventory.db");
    // The stored document comes from the support code and is bound as a parameter, not spliced
    // into the SQL.
    auto stmt = db::Statement::prepare(conn->get(),
                                       "INSERT INTO app_settings VALUES ('runtime_settings', ?)");
    ASSERT_TRUE(stmt->bind_all(std::string(testing::kStoredSettingsV107)).ok());
    ASSERT_TRUE(stmt->run().ok());
  }
  const auto key_file = key_home() / "tolvo-qrcode" / "settings.key";
  // The matching key lets the sealed credentials in that document be opened.
  testing::write_stored_settings_v107_key(key_file);
  RuntimeSettings expected = testing::stored_settings_v107();

  auto got = invoke("get_settings");
  // kLaterKeysAreDefaulted is appended to the failure output only.
  ASSERT_EQ(got.exit_status, 0) << got.err << testing::kLaterKeysAreDefaulted;
  // json_reply formats the expected settings the same way the command prints them.
  EXPECT_EQ(got.out, dispatch::json_reply(expected) + "\n");

  auto updated = invoke("update_settings", R"({"patch":{"label_copies":4}})");
  ASSERT_EQ(updated.exit_status, 0) << updated.err << testing::kLaterKeysAreDefaulted;
  expected.label_copies = 4;
  EXPECT_EQ(updated.out, dispatch::json_reply(expected) + "\n");
  auto rows = stored_row();
  ASSERT_EQ(rows.size(), 1u);
  // The stored row is reopened with the same key file and must equal expected, label_copies = 4
  // included, so the update kept the sealed credentials.
  auto reopened = db::open_settings(rows[0], platform::DataProtection(key_file));
  ASSERT_TRUE(reopened.ok()) << reopened.error().detail();
  EXPECT_EQ(*reopened, expected);
}

TEST_F(SettingsCommands, OverlappingProgramsKeepEachOthersChanges) {
  ASSERT_EQ(invoke("get_settings").exit_status, 0);
  const char* fields[] = {"public_base_url", "sync_api_url",     "printer_name",
                          "printer_host",    "last_reset_token", "code_type"};
  std::vector<std::future<ProcessResult>> runs;
  for (const char* field : fields) {
    // std::launch::async gives each update its own thread and therefore its own child process, so
    // the six updates overlap.
    runs.push_back(std::async(std::launch::async, [this, field] {
      // Doubled braces are literal braces in fmt. For "code_type" the arguments become
      // {"patch":{"code_type":"set"}}.
      return invoke("update_settings", fmt::format(R"({{"patch":{{"{}":"set"}}}})", field));
    }));
  }
  for (auto& run : runs) EXPECT_EQ(run.get().exit_status, 0);
  auto doc = nlohmann::json::parse(invoke("get_settings").out);
  // Every field must read "set" afterwards, so no update may overwrite the others' changes with
  // the values it read earlier.
  for (const char* field : fields) EXPECT_EQ(doc[field], "set") << field;
}

}  // namespace
}  // namespace tolvo
