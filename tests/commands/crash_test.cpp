// SIGKILL at random moments while tolvo-invoke registers a batch of 500 or imports a workbook,
// several rounds on one data folder. After every kill the database is whole, every item has its
// "created" entry (and no entry is left without its item), the next start works, and the next
// automatic code is the one the next-number query reads. And while it backs up the database
// onto an earlier backup: the file at the backup's path is always a whole backup on its own.
//
// The moments come from a seeded generator; a failure names its seed, and TOLVO_CRASH_SEED=N
// replays it (as far as the machine's speed allows). TOLVO_CRASH_ROUNDS=N kills N times instead
// of the few rounds that keep the suite quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sqlite3.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/pool.h"
#include "lib/file_name.h"
#include "support/command_fixture.h"
#include "support/pictures.h"
#include "support/requests.h"
#include "support/test_db.h"
#include "workbook/xlsx_writer.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

unsigned crash_seed() {
  if (const char* given = std::getenv("TOLVO_CRASH_SEED")) return std::stoul(given);
  return std::random_device{}();
}

int crash_rounds() {
  if (const char* given = std::getenv("TOLVO_CRASH_ROUNDS")) return std::max(1, std::atoi(given));
  return 3;
}

class CrashSafety : public testing::CommandFixture {
 protected:
  fs::path db_path() const { return data() / "inventory.db"; }

  // One query on a connection of its own, its rows as "a|b|...".
  std::vector<std::string> rows(const std::string& sql) const {
    auto conn = db::open_connection(db_path());
    if (!conn.ok()) return {conn.error().display()};
    auto stmt = db::Statement::prepare(conn->get(), sql);
    if (!stmt.ok()) return {stmt.error().display()};
    std::vector<std::string> out;
    while (true) {
      auto stepped = stmt->step();
      if (!stepped.ok()) return {stepped.error().display()};
      if (!*stepped) return out;
      std::string line;
      for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
        const auto* text = sqlite3_column_text(stmt->get(), i);
        line +=
            (i > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(line);
    }
  }

  std::string next_qr_code() const {
    auto largest = rows(
        "SELECT MAX(CAST(SUBSTR(asset_code, 4) AS INTEGER)) AS max_num FROM inventory_item "
        "WHERE asset_code LIKE 'QR-%' AND LENGTH(asset_code) > 3 "
        "AND TYPEOF(CAST(SUBSTR(asset_code, 4) AS INTEGER)) = 'integer'");
    const long long max = largest.at(0) == "NULL" ? 0 : std::stoll(largest.at(0));
    return fmt::format("QR-{:06}", max + 1);
  }

  // What must hold after any kill; also starts the program again and registers one item.
  void expect_whole(const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM inventory_item i WHERE NOT EXISTS (SELECT 1 FROM "
                   "inventory_history h WHERE h.qr_token = i.qr_token AND "
                   "h.event_type = 'created')"),
              std::vector<std::string>{"0"})
        << "items without their created entry";
    EXPECT_EQ(rows("SELECT COUNT(*) FROM inventory_history h WHERE NOT EXISTS (SELECT 1 FROM "
                   "inventory_item i WHERE i.qr_token = h.qr_token)"),
              std::vector<std::string>{"0"})
        << "entries without their item";
    const std::string want = next_qr_code();
    json item = ok("create_inventory", {{"req", testing::new_request("점검", true)}});
    EXPECT_EQ(item.value("asset_code", ""), want);
  }

  // Runs `command` to its end once (how long it takes here, start-up included), then again and
  // again killed at a moment drawn from [0.1, 0.9] of that time, checking after each.
  void kill_at_random(const std::string& command, const json& args) {
    const int rounds = crash_rounds();
    const unsigned seed = crash_seed();
    SCOPED_TRACE(fmt::format("TOLVO_CRASH_SEED={}", seed));
    std::mt19937 rng(seed);
    const auto start = Clock::now();
    ASSERT_EQ(testing::invoke(data().string(), command, args.dump()).exit_status, 0);
    const auto full = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    expect_whole("after a run to the end");
    std::uniform_int_distribution<long> moment(full.count() / 10, full.count() * 9 / 10);
    int killed = 0;
    for (int round = 0; round < rounds; ++round) {
      const auto delay = std::chrono::milliseconds(moment(rng));
      const int status = testing::run_process_killed_after(
          {TOLVO_INVOKE_PATH, command, args.dump()}, testing::invoke_env(data().string()), delay);
      if (status == 128 + SIGKILL) ++killed;
      expect_whole(
          fmt::format("round {}, killed after {} ms of {}", round, delay.count(), full.count()));
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed, 0) << "no kill landed before the command ended";
  }
};

TEST_F(CrashSafety, KilledDuringABatchOf500) {
  kill_at_random("create_inventory_batch",
                 {{"req", testing::new_request("노트북", true)}, {"quantity", 500}});
}

TEST_F(CrashSafety, KilledDuringAWorkbookImport) {
  const fs::path book = tmp.path() / "import.xlsx";
  {
    workbook::XlsxWriter writer(book);
    auto sheet = writer.add_sheet("등록서식");
    ASSERT_TRUE(sheet.ok());
    const char* headers[] = {"품목명", "품목분류", "입고부서", "관리방식", "자산코드"};
    for (int c = 0; c < 5; ++c)
      ASSERT_TRUE(writer.write_text(*sheet, 0, c, headers[c], nullptr).ok());
    for (int r = 1; r <= 800; ++r) {
      ASSERT_TRUE(writer.write_text(*sheet, r, 0, fmt::format("품목 {}", r), nullptr).ok());
      ASSERT_TRUE(writer.write_text(*sheet, r, 1, "전산", nullptr).ok());
      ASSERT_TRUE(writer.write_text(*sheet, r, 2, "총무팀", nullptr).ok());
      ASSERT_TRUE(writer.write_text(*sheet, r, 3, r % 3 == 0 ? "수량" : "QR", nullptr).ok());
      // Now and then a code of the row's own, which the numbering must count too.
      if (r % 100 == 0) {
        ASSERT_TRUE(
            writer.write_text(*sheet, r, 4, fmt::format("QR-{:06}", 5000 + r), nullptr).ok());
      }
    }
    ASSERT_TRUE(writer.save().ok());
  }
  kill_at_random("import_inventory_excel", {{"path", book.string()}});
}

// A backup written in place was torn by a kill late in its run: the file at the path was
// "malformed" unless its -wal went with it. Each round adds a history entry to the live database
// and kills a backup onto the earlier one; the file at the path must then hold the earlier
// backup or the new one, whole and needing nothing beside it. The moments are spread over the
// run, one in each slice of it, so the late part where it tore is always among them.
TEST_F(CrashSafety, KilledDuringABackup) {
  ok("create_inventory", {{"req", testing::new_request("점검", true)}});
  testing::exec_sql(db_path(), testing::kBulkItems);
  const fs::path folder = tmp.path() / "backups";
  const fs::path backup = folder / "inventory-backup.db";
  const json args = {{"path", backup.string()}};
  auto entries = [&] { return rows("SELECT COUNT(*) FROM inventory_history").at(0); };
  auto backup_reads = [&] {
    return testing::query_alone(backup, tmp.path(),
                                {"PRAGMA journal_mode", "PRAGMA integrity_check",
                                 "SELECT COUNT(*) FROM inventory_history"});
  };
  // Only the backup itself, and the temporaries of killed runs (tidied by the next backup).
  auto nothing_beside = [&] {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name != backup.filename() && !name.starts_with(file_name::kTemporaryPrefix)) {
        others.push_back(name);
      }
    }
    return others;
  };

  const unsigned seed = crash_seed();
  SCOPED_TRACE(fmt::format("TOLVO_CRASH_SEED={}", seed));
  std::mt19937 rng(seed);
  const auto start = Clock::now();
  ok("backup_database", args);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  std::string held = entries();
  ASSERT_EQ(backup_reads(), (std::vector<std::string>{"delete", "ok", held}));

  const int rounds = 2 * crash_rounds();
  int killed = 0;
  for (int round = 0; round < rounds; ++round) {
    testing::exec_sql(db_path(),
                      "INSERT INTO inventory_history (qr_token, event_type, status_code, "
                      "created_at) VALUES ('0000000000000001', 'snapshot', 'stored', 'now')");
    const std::string now = entries();
    // One moment in each of `rounds` equal slices of [0.1, 1.0] of the whole run.
    const double slice = 0.9 / rounds;
    std::uniform_real_distribution<double> within(0.1 + round * slice, 0.1 + (round + 1) * slice);
    const auto delay = std::chrono::microseconds(
        static_cast<std::int64_t>(within(rng) * static_cast<double>(full.count())));
    const int status =
        testing::run_process_killed_after({TOLVO_INVOKE_PATH, "backup_database", args.dump()},
                                          testing::invoke_env(data().string()), delay);
    if (status == 128 + SIGKILL) ++killed;
    SCOPED_TRACE(
        fmt::format("round {}, killed after {} us of {}", round, delay.count(), full.count()));
    const auto reads = backup_reads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0], "delete");
    EXPECT_EQ(reads[1], "ok");
    EXPECT_TRUE(reads[2] == held || reads[2] == now)
        << reads[2] << " not " << held << " or " << now;
    EXPECT_EQ(nothing_beside(), std::vector<std::string>{});
    if (HasFailure()) return;
    held = reads[2];
  }
  EXPECT_GT(killed, 0) << "no kill landed before the command ended";
  ok("backup_database", args);
  EXPECT_EQ(testing::file_names(folder), std::vector<std::string>{backup.filename().string()});
}

}  // namespace
}  // namespace tolvo
