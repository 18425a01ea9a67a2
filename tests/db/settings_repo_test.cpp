// The settings store over a real database: defaults, the stored row, forgiving reads,
// credentials at rest, and updates that overlap.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/repositories/settings_repo.h"
#include "support/test_db.h"

namespace tolvo {

using db::SettingsRepo;
namespace {

using testing::TestDb;

// Each test gets its own TestDb, so rows written by one test are never seen by another.
class SettingsRepoTest : public ::testing::Test {
 protected:
  // Builds a new SettingsRepo over the shared pool on every call, with its key file at <db
  // dir>/<key_folder>/settings.key. Tests that call repo() twice therefore show that what persists
  // lives in the database and the key file, not in the object. Two different folders give two
  // different keys: "mine" and "theirs" below rely on this.
  SettingsRepo repo(const char* key_folder = "keys") {
    return SettingsRepo(db_.pool(),
                        platform::DataProtection(db_.dir() / key_folder / "settings.key"));
  }
  // Raw text of the runtime_settings row. An empty vector means the store has written no row.
  std::vector<std::string> stored() const {
    return db_.rows("SELECT value FROM app_settings WHERE key='runtime_settings'");
  }
  // Reads the JSON the same way update_settings reads its arguments. A decode error is recorded as
  // a test failure, but the partly filled patch is still returned.
  SettingsPatch patch_of(const std::string& json) {
    SettingsPatch patch;
    auto err = decode(*json::Node::from_dom(nlohmann::json::parse(json)), patch);
    EXPECT_FALSE(err.has_value());
    return patch;
  }

  TestDb db_;
};

// The stored form of a document whose credentials are empty, as the store writes it.
std::string stored_form(const RuntimeSettings& settings) {
  // The writer hands each credential to this callback to be sealed. Here the callback checks that
  // the credential is empty and answers "", so the result matches only documents with no
  // credential set.
  auto text = write_stored_settings(settings, [](const Credential& c) -> Result<std::string> {
    EXPECT_TRUE(c.text.empty());
    return std::string();
  });
  EXPECT_TRUE(text.ok());
  // On failure the EXPECT above has already failed the test; "" is returned so the caller's
  // comparison fails instead of dereferencing a bad result.
  return text.ok() ? *text : std::string();
}

// Loading from an empty table answers the defaults without writing a row, so a fresh install stays
// empty until the first update.
TEST_F(SettingsRepoTest, FreshDatabaseReadsDefaultsAndStoresNothing) {
  auto loaded = repo().load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, RuntimeSettings::defaults());
  EXPECT_TRUE(stored().empty());
}

// An empty patch changes nothing in the defaults, yet update still writes them. The row must equal
// the writer's own stored form of the defaults, byte for byte.
TEST_F(SettingsRepoTest, EmptyPatchStoresTheDefaults) {
  auto updated = repo().update({});
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(*updated, RuntimeSettings::defaults());
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0], stored_form(RuntimeSettings::defaults()));
}

// The value update answers must equal what a new repo reads back, so update returns the stored
// document, not only the patch. A printer_port of 0 is kept as 0, not treated as unset.
TEST_F(SettingsRepoTest, UpdateAnswersWhatALaterLoadReads) {
  auto updated = repo().update(patch_of(R"({"code_type":"barcode","printer_port":0})"));
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->code_type, "barcode");
  EXPECT_EQ(updated->printer_port, 0);
  EXPECT_EQ(repo().load().value(), *updated);
}

// Two stored values that are not plain text: a blob, and a text cast of other bytes. Load answers
// the defaults for each instead of an error. INSERT OR REPLACE lets the second pass overwrite the
// first row.
TEST_F(SettingsRepoTest, StoredValuesThatAreNotTextReadAsDefaults) {
  for (const char* value : {"X'7B7D'" /* a blob "{}" */, "CAST(X'7BFF7D' AS TEXT)"}) {
    SCOPED_TRACE(value);
    db_.exec(
        fmt::format("INSERT OR REPLACE INTO app_settings VALUES ('runtime_settings', {})", value));
    EXPECT_EQ(repo().load().value(), RuntimeSettings::defaults());
  }
}

// A database with no schema, so the table is missing. load swallows the database error and answers
// the defaults, while save reports it, with the driver's text after the prefix.
TEST_F(SettingsRepoTest, DatabaseErrorsWhileReadingGiveDefaults) {
  TestDb bare(TestDb::Schema::None);
  SettingsRepo repo(bare.pool(), platform::DataProtection(bare.dir() / "k"));
  EXPECT_EQ(repo.load().value(), RuntimeSettings::defaults());
  auto saved = repo.save(RuntimeSettings::defaults());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "데이터베이스 오류: no such table: app_settings");
}

// A '{}' row is valid JSON but lacks required fields. load fails, and update fails with the same
// message because it reads the current row through the same reader. The row is left exactly as
// stored instead of being overwritten with defaults plus the patch.
TEST_F(SettingsRepoTest, UnreadableDocumentFailsBothWaysAndStaysAsStored) {
  db_.exec("INSERT INTO app_settings VALUES ('runtime_settings', '{}')");
  auto loaded = repo().load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().display(),
            "JSON 직렬화 오류: missing field `public_base_url` at line 1 column 2");
  auto updated = repo().update(patch_of(R"({"code_type":"barcode"})"));
  ASSERT_FALSE(updated.ok());
  EXPECT_EQ(updated.error().display(), loaded.error().display());
  EXPECT_EQ(stored(), std::vector<std::string>{"{}"});
}

TEST_F(SettingsRepoTest, UnknownKeyDisappearsAtTheNextUpdate) {
  // ordered_json keeps the writer's key order, so the row differs from a valid stored form only by
  // the extra key appended at the end.
  auto doc = nlohmann::ordered_json::parse(stored_form(RuntimeSettings::defaults()));
  doc["extra"] = {1, 2};
  db_.exec("INSERT INTO app_settings VALUES ('runtime_settings', '" + doc.dump() + "')");
  // An unknown key does not stop the read; the rewrite on update drops it.
  ASSERT_TRUE(repo().load().ok());
  ASSERT_TRUE(repo().update({}).ok());
  EXPECT_EQ(stored()[0].find("extra"), std::string::npos);
}

// Reads the whole file as raw bytes, so the search below sees the text exactly as it sits on disk.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The secret is searched for in the database file and in its -wal sidecar, since a recent write
// may still sit only in the log. A file that does not exist is skipped.
TEST_F(SettingsRepoTest, CredentialsNeverReachTheDatabaseInTheClear) {
  auto updated = repo().update(patch_of(R"({"sync_api_key":"s3cret-value"})"));
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->sync_api_key.text, "s3cret-value");
  for (const char* suffix : {"", "-wal"}) {
    auto path = db_.path().string() + suffix;
    if (std::filesystem::exists(path)) {
      EXPECT_EQ(file_bytes(path).find("s3cret-value"), std::string::npos) << path;
    }
  }
  // A new repo opens the credential through the key file alone, so sealing does not depend on
  // in-memory state.
  EXPECT_EQ(repo().load().value().sync_api_key.text, "s3cret-value");
  // A later patch without the key keeps it.
  ASSERT_TRUE(repo().update(patch_of(R"({"code_type":"barcode"})")).ok());
  EXPECT_EQ(repo().load().value().sync_api_key.text, "s3cret-value");
}

// The credential is sealed with the "mine" key. An update through the "theirs" key cannot open it,
// so it must write the sealed text back unchanged while still applying its own change. The "mine"
// key can still open it afterwards.
TEST_F(SettingsRepoTest, CredentialUnderAnotherKeyIsWrittenBackUnchanged) {
  ASSERT_TRUE(repo("mine").update(patch_of(R"({"sync_api_key":"s3cret"})")).ok());
  auto sealed = nlohmann::json::parse(stored()[0])["sync_api_key"].get<std::string>();
  auto theirs = repo("theirs");
  auto updated = theirs.update(patch_of(R"({"code_type":"barcode"})"));
  ASSERT_TRUE(updated.ok());
  auto doc = nlohmann::json::parse(stored()[0]);
  EXPECT_EQ(doc["sync_api_key"], sealed);
  EXPECT_EQ(doc["code_type"], "barcode");
  EXPECT_EQ(repo("mine").load().value().sync_api_key.text, "s3cret");
}

// All eight threads share one repo object. The final load expects every field at its owner's last
// value.
TEST_F(SettingsRepoTest, OverlappingUpdatesKeepEveryChange) {
  // Each thread owns one field and sets it again and again; a lost update would leave some
  // field behind its owner's last value.
  const char* fields[] = {
      "public_base_url",  "sync_api_url", "printer_name", "printer_host",
      "last_reset_token", "code_type",    "sync_api_key", "tls_client_cert_password"};
  constexpr int kRounds = 15;
  auto settings_repo = repo();
  std::vector<std::thread> threads;
  // Counts decode errors and failed updates across threads, so it must be atomic.
  std::atomic<int> failures{0};
  for (const char* field : fields) {
    threads.emplace_back([&, field] {
      // i runs from 0 to kRounds inclusive: 16 updates per thread, the last writing "15".
      for (int i = 0; i <= kRounds; ++i) {
        nlohmann::json patch = {{field, std::to_string(i)}};
        SettingsPatch p;
        // decode answers an error value that is truthy on failure. The || short-circuits, so a
        // patch that failed to decode is never sent to update.
        if (decode(*json::Node::from_dom(patch), p) || !settings_repo.update(std::move(p)).ok()) {
          ++failures;
        }
      }
    });
  }
  // Every thread must finish before the final read, or it could see values from an earlier round.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  auto final_settings = settings_repo.load().value();
  EXPECT_EQ(final_settings.public_base_url, std::to_string(kRounds));
  EXPECT_EQ(final_settings.sync_api_url, std::to_string(kRounds));
  EXPECT_EQ(final_settings.printer_name, std::to_string(kRounds));
  EXPECT_EQ(final_settings.printer_host, std::to_string(kRounds));
  EXPECT_EQ(final_settings.last_reset_token, std::to_string(kRounds));
  EXPECT_EQ(final_settings.code_type, std::to_string(kRounds));
  EXPECT_EQ(final_settings.sync_api_key.text, std::to_string(kRounds));
  EXPECT_EQ(final_settings.tls_client_cert_password.text, std::to_string(kRounds));
}

}  // namespace
}  // namespace tolvo
