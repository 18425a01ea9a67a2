// Maintenance and sample-data commands through tolvo-invoke on a fresh data folder, with real
// database files: backup, restore (and its refusals), clearing, the bulk QR redraw, sample data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "dispatch/dispatcher.h"
#include "lib/file_name.h"
#include "lib/task_pool.h"
#include "services/app_state.h"
#include "support/command_fixture.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/requests.h"
#include "support/test_db.h"
#include "support/workbook_probe.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::exec_sql;
using testing::file_names;
using testing::ProcessResult;

json stock_request() {
  return testing::new_request_with(
      {{"item_name", "장갑"}, {"item_type", "소모품"}, {"inbound_quantity", 5}});
}

// The first row of a query on the database file `path`, its columns joined with '|'.
std::string query_row(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        out += (i > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// Every entry of `folder` with the bytes of each file ("<folder>" for a folder): what a test
// compares to see that nothing was added, removed or changed there.
std::map<std::string, std::string> folder_state(const fs::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    state[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return state;
}

// What an older version's backup can be: a WAL-mode copy of the database file `from` whose
// latest changes, `sql`, are still only in the -wal beside it (its writer was killed before it
// checkpointed). Written to `to` and `to`-wal; no -shm.
void write_wal_mode_copy(const fs::path& from, const std::string& sql, const fs::path& to) {
  const fs::path work = to.parent_path() / ".writer" / to.filename();
  fs::create_directories(work.parent_path());
  fs::copy_file(from, work);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(work.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, ("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + sql).c_str(),
                   nullptr, nullptr, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(db);
  fs::copy_file(work, to);
  fs::copy_file(work.string() + "-wal", to.string() + "-wal");
  sqlite3_close(db);
  fs::remove_all(work.parent_path());
}

// One more item, "wal-row", for write_wal_mode_copy.
constexpr const char* kOneMoreItem =
    "INSERT INTO inventory_item (item_name, item_type, department_name, is_new, asset_code, "
    "inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, public_url, "
    "created_at, updated_at) VALUES ('의자', '가구', '총무팀', 1, 'STK-009999', 1, 0, '', '', "
    "'wal-row', '', '2024-01-01T00:00:00.000000Z', '2024-01-01T00:00:00.000000Z');";

// Read on a copy of the file alone: a backup must need nothing beside it.
const std::vector<std::string> kAloneChecks = {"PRAGMA journal_mode", "PRAGMA integrity_check",
                                               "SELECT COUNT(*) FROM inventory_item"};

class Maintenance : public testing::CommandFixture {
 protected:
  // The reply as printed, for replies compared byte for byte.
  std::string raw_ok(const std::string& command, const json& args = json::object()) const {
    ProcessResult r = call(command, args);
    EXPECT_EQ(r.exit_status, 0) << command << ": " << r.err;
    return r.out;
  }
  std::vector<std::string> tokens() const {
    std::vector<std::string> out;
    for (const auto& item : ok("get_inventory_list", {{"filter", json::object()}})) {
      out.push_back(item["qr_token"]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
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

// A backup used to be written in place in WAL mode: killed, it left a file that was whole only
// with the -wal beside it. Now it is one file in rollback-journal mode, put in place whole, and
// whatever the earlier backup had beside it (its -wal, -shm, the temporaries of a killed
// backup) goes, so that nothing stale is read with the new file.
TEST_F(Maintenance, AFinishedBackupIsOneSelfContainedFile) {
  ok("generate_local_dummy_data", {{"count", 3}});
  const fs::path folder = tmp.path() / "backups";
  const fs::path backup = folder / "backup.db";
  const fs::path seed = tmp.path() / "seed.db";
  ok("backup_database", {{"path", seed.string()}});
  fs::create_directories(folder);
  write_wal_mode_copy(seed, kOneMoreItem, backup);
  std::ofstream(backup.string() + "-shm") << "stale";
  fs::permissions(backup, fs::perms::owner_read | fs::perms::owner_write);
  const pid_t dead = testing::finished_pid();
  const std::string stale = file_name::temporary_name("backup.db", dead, 0);
  // The user's own hidden files, shaped like what earlier versions named their temporaries, of
  // processes that are gone, stay with the notes.
  const std::vector<std::string> users = {
      ".budget.4000000-1.part.db-wal", ".report.2023-12.part.xlsx",
      ".backup." + std::to_string(dead) + "-0.part.db", "notes.txt"};
  for (const std::string& name : {stale, stale + "-journal"}) std::ofstream(folder / name) << "x";
  for (const std::string& name : users) std::ofstream(folder / name) << "x";

  ok("backup_database", {{"path", backup.string()}});
  std::vector<std::string> expected = users;
  expected.push_back("backup.db");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(file_names(folder), expected);
  EXPECT_EQ(testing::query_alone(backup, tmp.path(), kAloneChecks),
            (std::vector<std::string>{"delete", "ok", "3"}));
  EXPECT_EQ(query_row(backup, "SELECT COUNT(*) FROM inventory_item"), "3");
  // Replacing the file keeps who may read it.
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The backup is put in place by renaming: a target that is not a file, or the live database
// itself (or one of its side files), would be replaced under the program's feet. A database
// that another program has open is left alone too.
TEST_F(Maintenance, BackupRefusesTargetsItCannotReplace) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const auto before = tokens();
  const fs::path folder = tmp.path() / "folder.db";
  fs::create_directory(folder);
  const fs::path fifo = tmp.path() / "pipe.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path live = data() / "inventory.db";
  struct Case {
    fs::path target;
    std::string message;
  } cases[] = {
      {folder, "일반 파일이 아닙니다: " + folder.string()},
      {fifo, "일반 파일이 아닙니다: " + fifo.string()},
      {live, "사용 중인 DB 파일에는 백업할 수 없습니다: " + live.string()},
      {data() / "inventory.db-wal",
       "사용 중인 DB 파일에는 백업할 수 없습니다: " + (data() / "inventory.db-wal").string()},
      {data() / "." / "inventory.db",
       "사용 중인 DB 파일에는 백업할 수 없습니다: " + (data() / "." / "inventory.db").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("backup_database", {{"path", c.target.string()}}), c.message) << c.target;
    EXPECT_EQ(tokens(), before) << c.target;
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(data() / "inventory.db-wal"));
  EXPECT_EQ(query_row(live, "PRAGMA integrity_check"), "ok");
}

// The live files are told by identity, not by name: a link to a side file from another folder
// is the live file too. (A rename over such a link would only drop the link, but a file that
// is the live -wal is not the operator's to replace, any more than the main file is.) A file of
// the same name elsewhere is no live file.
TEST_F(Maintenance, BackupRefusesTheLiveFilesThroughLinks) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const auto before = tokens();
  const testing::HeldDatabase holder(data() / "inventory.db");
  const fs::path links = tmp.path() / "links";
  fs::create_directories(links);
  for (const char* side : {"-wal", "-shm"}) {
    fs::create_hard_link(data().string() + "/inventory.db" + side,
                         links / (std::string("live") + side + ".db"));
    const fs::path target = links / (std::string("live") + side + ".db");
    EXPECT_EQ(failure("backup_database", {{"path", target.string()}}),
              "사용 중인 DB 파일에는 백업할 수 없습니다: " + target.string());
    EXPECT_TRUE(fs::equivalent(target, data().string() + "/inventory.db" + side)) << side;
  }
  const fs::path same_name = tmp.path() / "elsewhere" / "inventory.db-wal";
  ok("backup_database", {{"path", same_name.string()}});
  EXPECT_EQ(query_row(same_name, "SELECT COUNT(*) FROM inventory_item"), "2");
  EXPECT_EQ(tokens(), before);
}

// A bind mount of the data folder shows the live files under other names. A backup onto the
// -wal seen there reported success, replaced the live -wal, and every item not yet folded into
// the main file was lost at the next unclean exit. Runs in a mount namespace of its own (the
// mount goes with it), where this machine lets a test mount.
TEST_F(Maintenance, BackupRefusesTheLiveFilesThroughABindMount) {
  const fs::path bind = tmp.path() / "bind";
  fs::create_directories(bind);
  fs::create_directories(data());
  // `argv` run with the data folder bound on `bind`, in a mount namespace of its own.
  auto in_mount = [&](const std::vector<std::string>& argv) {
    std::vector<std::string> all = {"/usr/bin/unshare",
                                    "--mount",
                                    "--map-root-user",
                                    "--propagation",
                                    "private",
                                    "/bin/sh",
                                    "-c",
                                    "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                                    "sh",
                                    data().string(),
                                    bind.string()};
    all.insert(all.end(), argv.begin(), argv.end());
    return testing::run_process(all, testing::invoke_env(data().string()));
  };
  const ProcessResult probe = in_mount({"/bin/true"});
  if (probe.exit_status != 0) GTEST_SKIP() << "no bind mount here: " << probe.err;

  ok("generate_local_dummy_data", {{"count", 2}});
  const auto before = tokens();
  for (const char* name :
       {"inventory.db-wal", "inventory.db-shm", "inventory.db-journal", "inventory.db"}) {
    const fs::path target = bind / name;
    SCOPED_TRACE(target);
    const ProcessResult r =
        in_mount({TOLVO_INVOKE_PATH, "backup_database", json{{"path", target.string()}}.dump()});
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "사용 중인 DB 파일에는 백업할 수 없습니다: " + target.string() + "\n");
    EXPECT_EQ(query_row(data() / "inventory.db", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(tokens(), before);
  }
  EXPECT_EQ(file_names(data()), (std::vector<std::string>{"inventory.db", "qr", "uploads"}));
}

// A restore opened the operator's file in place, and SQLite left a -wal and a -shm beside a
// WAL-mode file. It reads a private copy now; a WAL-mode file whose latest rows are only in its
// -wal (an older version's backup, killed before it checkpointed) still restores with them.
TEST_F(Maintenance, RestoreLeavesTheSourceFolderAsItWas) {
  ok("generate_local_dummy_data", {{"count", 2}});
  auto expected = tokens();
  const fs::path plain = tmp.path() / "plain" / "backup.db";
  ok("backup_database", {{"path", plain.string()}});
  const fs::path wal_mode = tmp.path() / "wal-mode" / "backup.db";
  fs::create_directories(wal_mode.parent_path());
  write_wal_mode_copy(plain, kOneMoreItem, wal_mode);
  auto with_wal_row = expected;
  with_wal_row.push_back("wal-row");
  std::sort(with_wal_row.begin(), with_wal_row.end());
  struct Case {
    fs::path source;
    std::vector<std::string> tokens;
  } cases[] = {{plain, expected}, {wal_mode, with_wal_row}};
  for (const auto& c : cases) {
    ok("create_inventory", {{"req", stock_request()}});
    const auto state = folder_state(c.source.parent_path());
    ok("restore_database", {{"path", c.source.string()}});
    EXPECT_EQ(folder_state(c.source.parent_path()), state) << c.source;
    EXPECT_EQ(tokens(), c.tokens) << c.source;
    for (const auto& name : file_names(data())) {
      EXPECT_FALSE(name.starts_with(file_name::kTemporaryPrefix)) << name;
    }
  }
}

// The refusals of names that are no database file, and of an empty file (which a user who picks
// the wrong file meets), were English; they are Korean now, and name what they refuse.
TEST_F(Maintenance, RestoreRefusesWhatIsNoDatabaseAndLeavesTheLiveOneAlone) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const auto before = tokens();
  std::ofstream(tmp.path() / "text.db") << "this is not a database, just some text in a file";
  std::ofstream(tmp.path() / "empty.db");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {(tmp.path() / "missing.db").string(),
       "파일이 없어 복원할 수 없습니다: " + (tmp.path() / "missing.db").string() +
           " (No such file or directory (os error 2))"},
      {(tmp.path() / "text.db").string(),
       "DB 백업 파일이 아니어서 복원할 수 없습니다: " + (tmp.path() / "text.db").string() +
           " (file is not a database)"},
      {(tmp.path() / "empty.db").string(),
       "빈 파일은 DB 백업 파일이 아니어서 복원할 수 없습니다: " +
           (tmp.path() / "empty.db").string()},
      {"", "DB 파일의 경로가 비어 있습니다"},
      {":memory:", "파일이 아니라 메모리 속 DB를 가리키는 이름입니다: :memory:"},
      {":memory:?cache=shared",
       "파일이 아니라 메모리 속 DB를 가리키는 이름입니다: :memory:?cache=shared"},
      // Its files are SQLite's, open in this very process; it holds what it holds already.
      {(data() / "inventory.db").string(),
       "사용 중인 DB 파일에서는 복원할 수 없습니다: " + (data() / "inventory.db").string()},
      {(data() / "inventory.db-wal").string(),
       "사용 중인 DB 파일에서는 복원할 수 없습니다: " + (data() / "inventory.db-wal").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("restore_database", {{"path", c.path}}), c.message) << c.path;
    EXPECT_EQ(tokens(), before) << c.path;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "missing.db"));
  // Backups into nothing are refused rather than reported as done.
  EXPECT_EQ(failure("backup_database", {{"path", ""}}), "DB 파일의 경로가 비어 있습니다");
  EXPECT_EQ(failure("backup_database", {{"path", ":memory:"}}),
            "파일이 아니라 메모리 속 DB를 가리키는 이름입니다: :memory:");
}

// This SQLite reads any name that begins with "file:" as a URI, whatever the open flags say:
// restoring from "file::memory:" emptied the live database and backing up to
// "file:x?mode=memory" wrote nothing, both reported as done. They are plain (relative) file
// names now; the program runs in the temporary folder, so that is where they land.
TEST_F(Maintenance, UriFormPathsAreFileNames) {
  cwd = tmp.path().string();
  ok("generate_local_dummy_data", {{"count", 3}});
  const auto before = tokens();
  EXPECT_EQ(
      failure("restore_database", {{"path", "file::memory:"}}),
      "파일이 없어 복원할 수 없습니다: file::memory: (No such file or directory (os error 2))");
  EXPECT_EQ(tokens(), before);
  EXPECT_FALSE(fs::exists(tmp.path() / "file::memory:"));

  for (const std::string name : {"file:x?mode=memory", "file::memory:", "file:b.db"}) {
    json done = ok("backup_database", {{"path", name}});
    EXPECT_EQ(done["path"], name);
    const fs::path written = tmp.path() / name;
    ASSERT_TRUE(fs::is_regular_file(written)) << name;
    EXPECT_EQ(query_row(written, "SELECT COUNT(*) FROM inventory_item"), "3") << name;
  }
  ok("clear_local_inventory");
  json restored = ok("restore_database", {{"path", "file:x?mode=memory"}});
  EXPECT_EQ(restored["path"], "file:x?mode=memory");
  EXPECT_EQ(tokens(), before);
}

// A restore copies whatever SQLite file it is given over the live database. A file that is not
// an inventory database of ours is refused, and the live database stays as it was: a view in
// the item table's place made every later start fail, a trigger kept working on our own
// statements, an unrelated database emptied the inventory.
TEST_F(Maintenance, RestoreRefusesDatabasesThatAreNotOurs) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const auto before = tokens();
  const fs::path ours = tmp.path() / "ours.db";
  ok("backup_database", {{"path", ours.string()}});
  struct Case {
    const char* name;
    bool from_ours;  // the SQL runs on a copy of our backup, else on a new file
    const char* sql;
    const char* why;
  } cases[] = {
      {"view", true,
       "DROP TABLE inventory_item; CREATE VIEW inventory_item AS SELECT * FROM inventory_history",
       "뷰가 들어 있습니다: inventory_item"},
      {"trigger", true,
       "CREATE TRIGGER wipe AFTER INSERT ON inventory_item "
       "BEGIN DELETE FROM inventory_item WHERE id <> NEW.id; END",
       "트리거가 들어 있습니다: wipe"},
      {"unrelated", false, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')",
       "알 수 없는 테이블이 들어 있습니다: notes"},
      {"no tables", false, "PRAGMA user_version = 7", "inventory_item 테이블이 없습니다"},
      {"missing column", false, "CREATE TABLE inventory_item (id INTEGER PRIMARY KEY, item_name)",
       "inventory_item 테이블에 item_type 열이 없습니다"},
      {"unknown column", true,
       "ALTER TABLE inventory_item ADD COLUMN secret TEXT NOT NULL DEFAULT 'x'",
       "inventory_item 테이블에 알 수 없는 열이 있습니다: secret"},
      {"extra table", true, "CREATE TABLE extra (x)", "알 수 없는 테이블이 들어 있습니다: extra"},
      {"extra index", true, "CREATE INDEX by_name ON inventory_item (item_name)",
       "알 수 없는 인덱스가 들어 있습니다: by_name"},
      {"foreign key", true,
       "DROP TABLE app_settings; CREATE TABLE app_settings (key TEXT PRIMARY KEY REFERENCES "
       "inventory_item (qr_token) ON DELETE CASCADE, value TEXT NOT NULL)",
       "app_settings 테이블에 외래 키가 있습니다"},
  };
  for (const auto& c : cases) {
    const fs::path source = tmp.path() / (std::string(c.name) + ".db");
    if (c.from_ours) fs::copy_file(ours, source);
    exec_sql(source, c.sql);
    EXPECT_EQ(failure("restore_database", {{"path", source.string()}}),
              std::string("이 프로그램의 재고 DB 파일이 아닙니다: ") + c.why)
        << c.name;
    EXPECT_EQ(tokens(), before) << c.name;
  }
  EXPECT_EQ(ok("get_inventory_history", {{"qrToken", before[0]}}).size(), 1u);
}

TEST_F(Maintenance, RestoreRefusesADamagedFile) {
  ok("generate_local_dummy_data", {{"count", 40}});
  const auto before = tokens();
  const fs::path damaged = tmp.path() / "damaged.db";
  ok("backup_database", {{"path", damaged.string()}});
  ASSERT_GE(fs::file_size(damaged), 4u * 4096);
  {
    // The item table's root page (the second) overwritten from its header on.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    const std::string junk(1000, '\x5A');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // The file is named, as for a copy cut short; SQLite's own words for the damage follow (e.g.
  // "Page 2: btreeInitPage() returns error code 11"), on one line.
  const std::string message = failure("restore_database", {{"path", damaged.string()}});
  EXPECT_EQ(
      message.rfind("DB 파일이 손상되어 복원할 수 없습니다: " + damaged.string() + " (Page 2", 0),
      0u)
      << message;
  EXPECT_EQ(message.back(), ')') << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(tokens(), before);
}

// A database of ours with another page size than the live one's (SQLite's largest, 64 KiB, and
// its smallest): the online backup cannot copy it into a WAL-mode database, and the restore
// failed with "attempt to write a readonly database". Its private copy is rebuilt with the live
// database's page size first, in WAL mode or not.
TEST_F(Maintenance, RestoreTakesADatabaseOfAnotherPageSize) {
  ok("generate_local_dummy_data", {{"count", 3}});
  const fs::path backup = tmp.path() / "backup.db";
  ok("backup_database", {{"path", backup.string()}});
  const auto expected = tokens();
  const std::string live_page_size = query_row(data() / "inventory.db", "PRAGMA page_size");
  struct Case {
    const char* name;
    int page_size;
    const char* journal_mode;
  } cases[] = {{"64k", 65536, "DELETE"}, {"512", 512, "DELETE"}, {"64k-wal", 65536, "WAL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = tmp.path() / (std::string(c.name) + ".db");
    fs::copy_file(backup, source);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA page_size = " + std::to_string(c.page_size) +
                            "; VACUUM; PRAGMA journal_mode = " + c.journal_mode;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_EQ(query_row(source, "PRAGMA page_size"), std::to_string(c.page_size));
    const auto state = folder_state(tmp.path());
    ok("clear_local_inventory");
    ok("restore_database", {{"path", source.string()}});
    EXPECT_EQ(tokens(), expected);
    EXPECT_EQ(query_row(data() / "inventory.db", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query_row(data() / "inventory.db", "PRAGMA page_size"), live_page_size);
    // The chosen file is read, never changed.
    EXPECT_EQ(folder_state(tmp.path()), state);
  }
}

// The layout of an early version (no quantities, code, size or disposal on items, no note,
// change or change id on history, no settings table) is ours: restored, and brought forward.
TEST_F(Maintenance, RestoreTakesAnOlderLayoutOfOurs) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const fs::path old = tmp.path() / "old.db";
  exec_sql(old, testing::kOldLayout);
  ok("restore_database", {{"path", old.string()}});
  EXPECT_EQ(tokens(), std::vector<std::string>{"old1"});
  EXPECT_EQ(ok("get_inventory_history", {{"qrToken", "old1"}}).size(), 1u);
}

// The item table of a later layout of an earlier version: quantities and asset codes, but no
// size and no disposal, which its upgrade (and a restore of it) appends at the end, so that its
// columns stand in another order than today's.
const std::string kCodedOldItemTable = R"sql(
CREATE TABLE inventory_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_name TEXT NOT NULL, item_type TEXT NOT NULL, department_name TEXT NOT NULL,
  is_new INTEGER NOT NULL DEFAULT 0, asset_code TEXT DEFAULT '',
  inbound_quantity INTEGER NOT NULL DEFAULT 1, outbound_quantity INTEGER NOT NULL DEFAULT 0,
  outbound_to TEXT DEFAULT '', photo_path TEXT DEFAULT '',
  qr_token TEXT NOT NULL UNIQUE, public_url TEXT NOT NULL,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, synced_at TEXT);
)sql";

// That layout, with asset codes in the old "kvlstone-" scheme.
const std::string kCodedOldLayout = kCodedOldItemTable + R"sql(
CREATE TABLE inventory_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT, qr_token TEXT NOT NULL, event_type TEXT NOT NULL,
  status_code TEXT NOT NULL, location_text TEXT DEFAULT '', note TEXT DEFAULT '',
  quantity_delta INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
INSERT INTO inventory_item (item_name, item_type, department_name, asset_code, qr_token,
  public_url, created_at, updated_at) VALUES
  ('의자', '가구', '총무팀', 'kvlstone-QR-12', 'old1', 'corvatile://inventory/old1', 'c', 'u'),
  ('장갑', '소모품', '총무팀', 'kvlstone-7', 'old2', '', 'c', 'u');
)sql";

// The program as the window runs it: one AppState for the life of the process, every command
// through the dispatcher, on as many workers as the window has.
class RunningProgram {
 public:
  explicit RunningProgram(const fs::path& data_dir) {
    auto state = services::AppState::create(data_dir);
    if (!state.ok()) throw std::runtime_error(state.error().display());
    states_.manage(std::move(state).value());
  }
  // Starts the command; its reply arrives through the future.
  std::future<dispatch::CommandReply> start(const std::string& command, json args) {
    auto answered = std::make_shared<std::promise<dispatch::CommandReply>>();
    auto answer = answered->get_future();
    if (!dispatcher_.invoke_handler(command, std::move(args), [answered](dispatch::CommandReply r) {
          answered->set_value(std::move(r));
        })) {
      answered->set_value(dispatch::CommandReply::failure("no command " + command));
    }
    return answer;
  }
  dispatch::CommandReply call(const std::string& command, json args) {
    return start(command, std::move(args)).get();
  }

 private:
  TaskPool tasks_;
  dispatch::StateRegistry states_;
  dispatch::Dispatcher dispatcher_{tasks_, states_, app::all_commands()};
};

class InOneProcess : public ::testing::Test {
 protected:
  // A call that must succeed; its reply parsed.
  json ok(const std::string& command, json args = json::object()) {
    const dispatch::CommandReply reply = program.call(command, std::move(args));
    EXPECT_TRUE(reply.ok) << command << ": " << reply.body;
    return reply.ok ? json::parse(reply.body) : json();
  }

  testing::TempDir tmp;
  RunningProgram program{tmp.path() / "data"};
};

// A restore of an older layout left it so until the next start: in the running program every
// registration failed with "table inventory_item has no column named item_size", every disposal
// with "no such column: disposed_at", and the list showed the legacy codes. The restore brings
// its private copy forward now, so the program that restored registers, disposes and lists at
// once.
TEST_F(InOneProcess, AfterRestoringAnOlderLayoutTheProgramWorksAtOnce) {
  const fs::path old = tmp.path() / "old.db";
  exec_sql(old, kCodedOldLayout);
  ok("restore_database", {{"path", old.string()}});
  const json made = ok("create_inventory", {{"req", stock_request()}});
  const std::string new_token = made.value("qr_token", "");
  for (const std::string& token : {std::string("old1"), new_token}) {
    ok("dispose_inventory_item", {{"req", {{"qr_token", token}, {"note", ""}}}});
  }
  std::map<std::string, std::string> codes;
  for (const json& item : ok("get_inventory_list", {{"filter", json::object()}})) {
    codes[item.value("qr_token", "")] = item.value("asset_code", "");
    EXPECT_EQ(item["disposed_at"].is_null(), item["qr_token"] == "old2") << item["qr_token"];
  }
  EXPECT_EQ(codes,
            (std::map<std::string, std::string>{{"old1", "kvl-QR-000012"},
                                                {"old2", "kvl-000007"},
                                                {made.value("qr_token", ""), "STK-000001"}}));
  EXPECT_EQ(ok("get_inventory_history", {{"qrToken", "old1"}}).size(), 1u);
}

// An older version's file in that layout, with one item of each kind. Every column holds a text
// of its own, so that a value read from the wrong column shows.
const std::string kOlderColumnOrder = kCodedOldItemTable + R"sql(
INSERT INTO inventory_item (item_name, item_type, department_name, is_new, asset_code,
  inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, public_url,
  created_at, updated_at, synced_at) VALUES
  ('의자', '가구', '총무팀', 1, 'QR-000012', 3, 1, '본관', 'uploads/none.jpg', 'old1',
   'corvatile://inventory/old1', '2023-01-01T00:00:00.000000Z', '2023-02-01T00:00:00.000000Z',
   '2023-03-01T00:00:00.000000Z'),
  ('장갑', '소모품', '자재팀', 0, 'STK-000007', 9, 4, '현장', '', 'old2', '',
   '2023-01-02T00:00:00.000000Z', '2023-02-02T00:00:00.000000Z', NULL);
)sql";

// What the program reads from a restored backup, as the next start of it does.
struct ReadBack {
  std::string list;    // the list reply, as printed
  json cells;          // the export's cells
  std::string redraw;  // the code redraw's message
  std::vector<std::string> qr_tokens;
};

ReadBack read_back(const fs::path& backup, const fs::path& scratch) {
  fs::create_directories(scratch / "data");
  fs::copy_file(backup, scratch / "data" / file_name::kDatabase);
  RunningProgram started(scratch / "data");
  ReadBack expected;
  expected.list = started.call("get_inventory_list", {{"filter", json::object()}}).body;
  started.call("export_inventory_excel", {{"path", (scratch / "export.xlsx").string()}});
  expected.cells = testing::probe_workbook(scratch / "export.xlsx")["sheets"][0]["cells"];
  expected.redraw = json::parse(started.call("regenerate_all_qr_images", json::object()).body)
                        .value("message", "");
  for (const json& item : json::parse(expected.list)) {
    if (!item.value("public_url", "").empty()) expected.qr_tokens.push_back(item["qr_token"]);
  }
  return expected;
}

// A restore replaces the database under the pool's open connections, and SQLite prepares their
// statements again, against the restored layout, at the first step. The list took its column
// positions before that step: right after a restore that put the columns in another order (an
// older version's backup, or today's over a database an older version's upgrade had extended),
// it read the department as the size, timestamps as asset codes, empty tokens and links, so the
// export made then wrote those cells, the code redraw drew nothing ("0건") and an action on a
// listed item found none ("재고를 찾을 수 없습니다."). Each is the first thing done after a
// restore here, in both directions, and reads the items as the next start does.
TEST_F(InOneProcess, RightAfterARestoreInEitherColumnOrderEveryReadTakesTheRestoredItems) {
  ok("create_inventory", {{"req", testing::new_request_with({{"item_name", "노트북"},
                                                             {"item_type", "전산"},
                                                             {"item_size", "15인치"},
                                                             {"department_name", "총무팀"},
                                                             {"inbound_quantity", 1},
                                                             {"generate_qr", true}})}});
  ok("create_inventory", {{"req", testing::new_request_with({{"item_name", "장갑"},
                                                             {"item_type", "소모품"},
                                                             {"item_size", "L"},
                                                             {"department_name", "자재팀"},
                                                             {"inbound_quantity", 8},
                                                             {"outbound_quantity", 3},
                                                             {"outbound_to", "현장"}})}});
  const fs::path today = tmp.path() / "today.db";
  ok("backup_database", {{"path", today.string()}});
  const fs::path older = tmp.path() / "older.db";
  exec_sql(older, kOlderColumnOrder);
  const std::map<fs::path, ReadBack> expected = {
      {older, read_back(older, tmp.path() / "expected-older")},
      {today, read_back(today, tmp.path() / "expected-today")}};
  const fs::path qr = tmp.path() / "data" / file_name::kCodeImageFolder;

  // `check` run right after restoring each backup in turn: the program starts in today's
  // order, so each restore changes the order that its connections last saw.
  auto after_each_restore = [&](const char* what, const auto& check) {
    for (const fs::path& backup : {older, today}) {
      SCOPED_TRACE(::testing::Message() << what << " after restoring " << backup.filename());
      ok("get_inventory_list", {{"filter", json::object()}});
      ok("restore_database", {{"path", backup.string()}});
      check(expected.at(backup));
    }
  };
  after_each_restore("8 lists at once", [&](const ReadBack& want) {
    std::vector<std::future<dispatch::CommandReply>> lists;
    for (int i = 0; i < 8; ++i) {
      lists.push_back(program.start("get_inventory_list", {{"filter", json::object()}}));
    }
    for (auto& list : lists) EXPECT_EQ(list.get().body, want.list);
  });
  after_each_restore("the export", [&](const ReadBack& want) {
    const fs::path out = tmp.path() / "export.xlsx";
    ok("export_inventory_excel", {{"path", out.string()}});
    EXPECT_EQ(testing::probe_workbook(out)["sheets"][0]["cells"], want.cells);
  });
  after_each_restore("the code redraw", [&](const ReadBack& want) {
    EXPECT_EQ(ok("regenerate_all_qr_images")["message"], want.redraw);
    for (const std::string& token : want.qr_tokens) {
      EXPECT_TRUE(fs::exists(qr / file_name::qr_image_name(token))) << token;
    }
  });
  after_each_restore("an action on a listed item", [&](const ReadBack& want) {
    const json listed = ok("get_inventory_list", {{"filter", json::object()}});
    EXPECT_EQ(listed.dump(), json::parse(want.list).dump());
    for (const json& item : listed) {
      const dispatch::CommandReply disposed = program.call(
          "dispose_inventory_item", {{"req", {{"qr_token", item["qr_token"]}, {"note", ""}}}});
      EXPECT_TRUE(disposed.ok) << disposed.body;
    }
  });
}

// Opening a FIFO waits for a writer: the restore blocked its worker for ever. Only a regular
// file is read; a folder is refused the same way.
TEST_F(Maintenance, RestoreReadsOnlyARegularFile) {
  ok("generate_local_dummy_data", {{"count", 1}});
  const auto before = tokens();
  const fs::path fifo = tmp.path() / "pipe.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = tmp.path() / "folder.db";
  fs::create_directory(folder);
  for (const fs::path& path : {fifo, folder}) {
    EXPECT_EQ(failure("restore_database", {{"path", path.string()}}),
              "일반 파일이 아닙니다: " + path.string());
    EXPECT_EQ(tokens(), before);
  }
}

// SIGKILL at random moments of a restore of a large backup: the live database is never left
// damaged or half restored. Each round starts again from the small live inventory.
TEST_F(Maintenance, RestoreKilledAtRandomMomentsLeavesTheOldOrTheRestoredDatabaseWhole) {
  ok("generate_local_dummy_data", {{"count", 3}});
  const fs::path small = tmp.path() / "small.db";
  const fs::path large = tmp.path() / "large.db";
  ok("backup_database", {{"path", small.string()}});
  fs::copy_file(small, large);
  exec_sql(large, testing::kBulkItems);
  const fs::path live = data() / "inventory.db";
  const std::string signature_sql =
      "SELECT (SELECT COUNT(*) || ':' || TOTAL(id) || ':' || MAX(qr_token) FROM inventory_item), "
      "(SELECT COUNT(*) || ':' || TOTAL(LENGTH(note)) FROM inventory_history), "
      "(SELECT COUNT(*) FROM app_settings)";
  ok("restore_database", {{"path", large.string()}});
  const std::string restored = query_row(live, signature_sql);
  ok("restore_database", {{"path", small.string()}});
  const std::string old = query_row(live, signature_sql);
  ASSERT_NE(restored, old);

  // Delays up to the time of one whole restore (from process start), so the kills spread over
  // its start, its checks and its copy.
  const auto start = std::chrono::steady_clock::now();
  ok("restore_database", {{"path", large.string()}});
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::int64_t> delay(0, whole.count());
  int killed = 0;
  for (int round = 0; round < 10; ++round) {
    ok("restore_database", {{"path", small.string()}});
    const int status = testing::run_process_killed_after(
        {TOLVO_INVOKE_PATH, "restore_database", json{{"path", large.string()}}.dump()},
        testing::invoke_env(data().string()), std::chrono::microseconds(delay(random)));
    killed += status == 128 + SIGKILL;
    SCOPED_TRACE(::testing::Message() << "round " << round << ", exit status " << status);
    EXPECT_EQ(query_row(live, "PRAGMA integrity_check"), "ok");
    const std::string now = query_row(live, signature_sql);
    EXPECT_TRUE(now == old || now == restored) << now;
    // The next start works and lists what is there.
    const std::size_t listed = ok("get_inventory_list", {{"filter", json::object()}}).size();
    EXPECT_EQ(listed, now == old ? 3u : 20003u);
  }
  EXPECT_GT(killed, 0);
  // The copies that killed restores read from are tidied by the next restore.
  ok("restore_database", {{"path", small.string()}});
  for (const auto& name : file_names(data())) {
    EXPECT_FALSE(name.starts_with(file_name::kTemporaryPrefix)) << name;
  }
}

// The private copy that a restore reads is made in the data folder, and the restored pages go
// there too. On a full disk the copy said "Input/output error (os error 5)" (the standard
// library's copy reports a full disk so); now a full disk is named as such, with the folder that
// needs the room, whether the room runs out in the copy or in the restored pages, and the live
// database stays as it was.
TEST_F(Maintenance, RestoreOntoAFullDiskSaysSoAndKeepsTheLiveDatabase) {
  ok("generate_local_dummy_data", {{"count", 3}});
  const fs::path large = tmp.path() / "large.db";
  ok("backup_database", {{"path", large.string()}});
  exec_sql(large, testing::kBulkItems);
  ok("create_inventory", {{"req", stock_request()}});
  const auto before = tokens();
  const fs::path full = fs::canonical(data());
  const long long copy_fits = static_cast<long long>(fs::file_size(large)) + 65536;
  struct Case {
    long long free_bytes;
    int error;
  } cases[] = {{100000, ENOSPC}, {100000, EDQUOT}, {copy_fits, ENOSPC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.free_bytes << " bytes free, error " << c.error);
    const ProcessResult r = testing::run_process(
        {TOLVO_INVOKE_PATH, "restore_database", json{{"path", large.string()}}.dump()},
        testing::full_disk_env(data().string(), full, c.free_bytes, c.error));
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "디스크 공간이 부족하여 DB를 복원하지 못했습니다: " + data().string() + "\n");
    EXPECT_EQ(query_row(data() / "inventory.db", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(tokens(), before);
    EXPECT_EQ(file_names(data()), (std::vector<std::string>{"inventory.db", "qr", "uploads"}));
  }
}

// A backup onto a full disk (a full USB stick) said only "database or disk is full". It names
// the folder that needs the room now, as the restore does, whether the room runs out at once or
// part-way through the copy, and the earlier backup there stays as it was.
TEST_F(Maintenance, BackupOntoAFullDiskSaysSoAndKeepsTheEarlierBackup) {
  ok("generate_local_dummy_data", {{"count", 3}});
  exec_sql(data() / "inventory.db", testing::kBulkItems);
  const fs::path usb = fs::canonical(tmp.path()) / "usb";
  fs::create_directories(usb);
  const fs::path target = usb / "backup.db";
  std::ofstream(target) << "the earlier backup";
  for (long long free_bytes : {0LL, 100000LL, 10000000LL}) {
    SCOPED_TRACE(::testing::Message() << free_bytes << " bytes free");
    const ProcessResult r = testing::run_process(
        {TOLVO_INVOKE_PATH, "backup_database", json{{"path", target.string()}}.dump()},
        testing::full_disk_env(data().string(), usb, free_bytes, ENOSPC));
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, "디스크 공간이 부족하여 DB를 백업하지 못했습니다: " + usb.string() + "\n");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier backup");
    EXPECT_EQ(file_names(usb), std::vector<std::string>{"backup.db"});
  }
}

// A write past a file-size limit raised SIGXFSZ, which ended a backup or a restore part-way
// (status 128 + 25). Each fails now as on a full disk, naming the folder that needs the room,
// and keeps the earlier backup and the live database. Files of 4,000 bytes at most, less than
// the database; the live one is held open so that its -shm, larger than that, need not be made.
TEST_F(Maintenance, AFileSizeLimitFailsBackupAndRestoreAndKeepsWhatWasThere) {
  ok("generate_local_dummy_data", {{"count", 3}});
  const auto before = tokens();
  const fs::path usb = fs::canonical(tmp.path()) / "usb";
  fs::create_directories(usb);
  const fs::path backup = usb / "backup.db";
  const fs::path source = tmp.path() / "source.db";
  ok("backup_database", {{"path", source.string()}});
  ok("clear_local_inventory");
  const testing::HeldDatabase holder(data() / "inventory.db");
  std::ofstream(backup) << "the earlier backup";
  struct Case {
    const char* command;
    fs::path path;
    std::string message;
  } cases[] = {
      {"backup_database", backup,
       "디스크 공간이 부족하여 DB를 백업하지 못했습니다: " + usb.string()},
      {"restore_database", source,
       "디스크 공간이 부족하여 DB를 복원하지 못했습니다: " + data().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ProcessResult r = testing::invoke_with_file_size_limit(
        data().string(), 4000, c.command, json{{"path", c.path.string()}}.dump());
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, c.message + "\n");
    std::ifstream in(backup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier backup");
    EXPECT_EQ(file_names(usb), std::vector<std::string>{"backup.db"});
    EXPECT_TRUE(tokens().empty());
    EXPECT_EQ(query_row(data() / "inventory.db", "PRAGMA integrity_check"), "ok");
  }
  EXPECT_EQ(file_names(data()), (std::vector<std::string>{"inventory.db", "inventory.db-shm",
                                                          "inventory.db-wal", "qr", "uploads"}));
  ok("restore_database", {{"path", source.string()}});
  EXPECT_EQ(tokens(), before);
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
  EXPECT_EQ(failure("backup_database", {{"path", target.string()}}),
            "다른 프로그램이 잠가 둔 파일에는 백업할 수 없습니다: " + target.string() +
                " (database is locked)");
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  auto rows = testing::run_process({"/usr/bin/sqlite3", target.string(), "SELECT x FROM keep"});
  EXPECT_EQ(rows.out, "7\n");
}

// A program that holds a database open, idle, in rollback-journal mode holds no lock on it, and a
// backup replaced the file under it: that program's next write failed with "attempt to write a
// readonly database". A file that another program has open at all is refused now, a database or
// not; once it is closed, the backup goes ahead.
TEST_F(Maintenance, BackupRefusesAFileAnotherProgramHoldsOpenIdle) {
  {
    // The kernel tells whether anyone else has a file open only through a lease.
    std::ofstream(tmp.path() / "probe") << "x";
    const int fd = ::open((tmp.path() / "probe").c_str(), O_RDONLY);
    const bool leases = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    ::close(fd);
    if (!leases) GTEST_SKIP() << "no file leases on this file system";
  }
  ok("generate_local_dummy_data", {{"count", 1}});
  const fs::path held = tmp.path() / "held.db";
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(held.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE keep(x); INSERT INTO keep VALUES (7)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const fs::path text = tmp.path() / "notes.db";
  std::ofstream(text) << "notes";
  std::ifstream reader(text);
  for (const fs::path& target : {held, text}) {
    EXPECT_EQ(failure("backup_database", {{"path", target.string()}}),
              "다른 프로그램이 열어 둔 파일에는 백업할 수 없습니다: " + target.string());
  }
  // The holder's writes still reach its file.
  EXPECT_EQ(sqlite3_exec(holder, "INSERT INTO keep VALUES (8)", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(holder);
  sqlite3_close(holder);
  EXPECT_EQ(query_row(held, "SELECT GROUP_CONCAT(x) FROM keep"), "7,8");
  reader.close();
  for (const fs::path& target : {held, text}) {
    ok("backup_database", {{"path", target.string()}});
    EXPECT_EQ(query_row(target, "SELECT COUNT(*) FROM inventory_item"), "1");
  }
}

// The failures of a backup or a restore that a user meets reached the page in SQLite's or the
// system's bare English ("unable to open database file", "Permission denied (os error 13)"),
// without the file. Each names the file in Korean now, the system's own words after it, told
// by the code the failure came with; and nothing stored changes. Tests run as root, whom
// permissions do not stop: the cases of a read-only disk run over a tmpfs mounted read-only in
// a mount namespace of their own, those of permissions without root's powers over files.
TEST_F(Maintenance, BackupAndRestoreFailuresNameTheFileInKorean) {
  ok("generate_local_dummy_data", {{"count", 2}});
  const fs::path backup = tmp.path() / "backup.db";
  ok("backup_database", {{"path", backup.string()}});
  const auto before = tokens();
  // Every entry below the test's folder (links not followed): what must not change.
  const auto entries = [&] {
    std::vector<std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      all.push_back(entry.path().lexically_relative(tmp.path()).string());
    }
    std::sort(all.begin(), all.end());
    return all;
  };

  const fs::path ro = tmp.path() / "ro";
  const fs::path closed = tmp.path() / "closed";  // a folder its permissions let no one write
  const fs::path unreadable = tmp.path() / "unreadable.db";
  const fs::path afile = tmp.path() / "afile";
  const fs::path loop = tmp.path() / "loop1";
  for (const fs::path& folder : {ro, closed}) fs::create_directories(folder);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
  fs::copy_file(backup, unreadable);
  fs::permissions(unreadable, fs::perms::none);
  std::ofstream(afile) << "a file, not a folder";
  fs::create_symlink(tmp.path() / "loop2", loop);
  fs::create_symlink(loop, tmp.path() / "loop2");
  std::ofstream(tmp.path() / "text.db") << "this is not a database, just some text in a file";
  {
    std::ifstream whole(backup, std::ios::binary);
    std::string half(static_cast<std::size_t>(fs::file_size(backup) / 2), '\0');
    whole.read(half.data(), static_cast<std::streamsize>(half.size()));
    std::ofstream(tmp.path() / "cut.db", std::ios::binary) << half;
  }
  // Held by another program in a write transaction.
  const fs::path held = tmp.path() / "held.db";
  const testing::HeldDatabase holder(held);
  ASSERT_EQ(holder.exec("CREATE TABLE keep(x); BEGIN EXCLUSIVE"), SQLITE_OK);
  // More than SQLite takes (512 bytes), in folders that exist, each name within its limit.
  fs::path deep = tmp.path();
  for (char c : {'a', 'b', 'c'}) deep /= std::string(200, c);
  fs::create_directories(deep);

  enum class Run { AsIs, OnAReadOnlyDisk, WithinPermissions };
  const std::string eacces = "(Permission denied (os error 13))";
  const std::string erofs = "(Read-only file system (os error 30))";
  const std::string enotdir = "(Not a directory (os error 20))";
  const std::string eloop = "(Too many levels of symbolic links (os error 40))";
  struct Case {
    const char* command;
    fs::path path;
    Run run;
    std::string message;  // before ": {path} " and the system's words
    std::string words;
  } cases[] = {
      {"backup_database", ro / "backup.db", Run::OnAReadOnlyDisk,
       "읽기 전용 디스크여서 DB를 백업하지 못했습니다", erofs},
      {"backup_database", ro / "new" / "backup.db", Run::OnAReadOnlyDisk,
       "읽기 전용 디스크여서 DB를 백업하지 못했습니다", erofs},
      {"backup_database", closed / "backup.db", Run::WithinPermissions,
       "쓰기 권한이 없는 폴더여서 DB를 백업하지 못했습니다", eacces},
      {"backup_database", closed / "new" / "backup.db", Run::WithinPermissions,
       "쓰기 권한이 없는 폴더여서 DB를 백업하지 못했습니다", eacces},
      {"backup_database", afile / "backup.db", Run::AsIs,
       "경로 중간에 폴더가 아닌 파일이 있어 DB를 백업하지 못했습니다", enotdir},
      {"backup_database", loop / "backup.db", Run::AsIs,
       "심볼릭 링크가 끝없이 이어져 DB를 백업하지 못했습니다", eloop},
      {"backup_database", loop, Run::AsIs, "심볼릭 링크가 끝없이 이어져 DB를 백업하지 못했습니다",
       eloop},
      {"backup_database", held, Run::AsIs, "다른 프로그램이 잠가 둔 파일에는 백업할 수 없습니다",
       "(database is locked)"},
      {"backup_database", deep / "backup.db", Run::AsIs,
       "경로가 너무 길어 DB를 백업하지 못했습니다", "(File name too long (os error 36))"},
      {"restore_database", tmp.path() / "missing.db", Run::AsIs, "파일이 없어 복원할 수 없습니다",
       "(No such file or directory (os error 2))"},
      {"restore_database", unreadable, Run::WithinPermissions,
       "읽기 권한이 없는 파일이어서 복원할 수 없습니다", eacces},
      {"restore_database", afile / "backup.db", Run::AsIs,
       "경로 중간에 폴더가 아닌 파일이 있어 복원할 수 없습니다", enotdir},
      {"restore_database", loop, Run::AsIs, "심볼릭 링크가 끝없이 이어져 복원할 수 없습니다",
       eloop},
      {"restore_database", tmp.path() / "text.db", Run::AsIs,
       "DB 백업 파일이 아니어서 복원할 수 없습니다", "(file is not a database)"},
      {"restore_database", tmp.path() / "cut.db", Run::AsIs,
       "DB 파일이 손상되어 복원할 수 없습니다", "(database disk image is malformed)"},
  };
  const auto env = testing::invoke_env(data().string());
  const std::string mount_ro = "mount -t tmpfs -o ro tmpfs \"$0\" && exec \"$@\"";
  const bool can_mount =
      testing::run_process(testing::in_own_mount_namespace(mount_ro, {ro.string(), "/bin/true"}))
          .exit_status == 0;
  const auto unchanged = entries();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " " << c.path);
    const std::vector<std::string> argv = {TOLVO_INVOKE_PATH, c.command,
                                           json{{"path", c.path.string()}}.dump()};
    ProcessResult r;
    if (c.run == Run::OnAReadOnlyDisk) {
      if (!can_mount) {
        ADD_FAILURE() << "no mount here";
        continue;
      }
      std::vector<std::string> args = {ro.string()};
      args.insert(args.end(), argv.begin(), argv.end());
      r = testing::run_process(testing::in_own_mount_namespace(mount_ro, args), env);
    } else if (c.run == Run::WithinPermissions) {
      r = testing::run_within_permissions(argv, env);
    } else {
      r = testing::run_process(argv, env);
    }
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_EQ(r.err, c.message + ": " + c.path.string() + " " + c.words + "\n");
    EXPECT_EQ(entries(), unchanged);
    EXPECT_EQ(tokens(), before);
  }
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_EQ(holder.exec("INSERT INTO keep VALUES (7); COMMIT"), SQLITE_OK);
  EXPECT_EQ(query_row(held, "SELECT x FROM keep"), "7");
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
