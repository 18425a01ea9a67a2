// The connection pool and the row readers, over real database files.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <future>
#include <thread>

#include "db/pool.h"
#include "db/row.h"
#include "support/test_db.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TestDb;

std::string pragma_value(const db::Connection& conn, const char* pragma) {
  auto stmt = db::Statement::prepare(conn.get(), pragma);
  EXPECT_TRUE(stmt.ok());
  auto stepped = stmt->step();
  EXPECT_TRUE(stepped.ok() && *stepped);
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
}

void expect_pragma_batch(const db::Connection& conn) {
  EXPECT_EQ(pragma_value(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma_value(conn, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(pragma_value(conn, "PRAGMA busy_timeout"), "10000");
}

// A check-out wait short enough for a test; building keeps its full wait, so a busy machine
// cannot fail it.
db::PoolOptions quick_checkout(std::chrono::milliseconds timeout) {
  db::PoolOptions options;
  options.checkout_timeout = timeout;
  return options;
}

// Waits (at most 5 s) until the pool has opened `count` connections in all.
bool wait_for_opened(const db::Pool& pool, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.stats().opened_total < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(OpenConnection, CreatesFoldersAndRunsThePragmaBatch) {
  TempDir tmp;
  auto path = tmp / "a" / "b" / "inventory.db";
  auto conn = db::open_connection(path);
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  EXPECT_TRUE(std::filesystem::exists(path));
  expect_pragma_batch(*conn);
}

TEST(OpenConnection, FileThatIsNotADatabaseIsADatabaseError) {
  TempDir tmp;
  std::ofstream(tmp / "inventory.db") << std::string(4096, 'x');
  auto conn = db::open_connection(tmp / "inventory.db");
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().display(), "데이터베이스 오류: file is not a database");
}

TEST(OpenConnection, FolderThatCannotBeCreatedIsAnIoError) {
  TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  auto conn = db::open_connection(tmp / "file" / "inventory.db");
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().kind(), AppError::Kind::Io);
}

TEST(Pool, BuildOpensEveryConnectionWithThePragmaBatch) {
  TestDb db;
  auto stats = db.pool()->stats();
  EXPECT_EQ(stats.open, 8u);
  EXPECT_EQ(stats.idle, 8u);
  auto conn = db.pool()->get();
  ASSERT_TRUE(conn.ok());
  expect_pragma_batch(**conn);
}

TEST(Pool, BuildTimesOutWithTheLastOpenError) {
  TempDir tmp;
  std::ofstream(tmp / "inventory.db") << std::string(4096, 'x');
  db::PoolOptions options;
  options.build_timeout = 300ms;
  auto pool = db::create_pool(tmp / "inventory.db", options);
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error().display(),
            "연결 풀 오류: timed out waiting for connection: file is not a database");
}

TEST(Pool, ShutsDownWhileItsWorkersWaitForTheNextJob) {
  // Every worker waits for the upkeep job, due in 30 s, when the pool goes; the sanitizer build
  // catches a worker that reads the dropped job's time after waking.
  TempDir tmp;
  for (int i = 0; i < 5; ++i) {
    auto pool = db::create_pool(tmp / "inventory.db");
    ASSERT_TRUE(pool.ok()) << pool.error().display();
    std::this_thread::sleep_for(20ms);  // let the openers go back to waiting
  }
}

TEST(Pool, NinthCheckOutWaitsForAReturnedConnection) {
  TestDb db;
  std::vector<db::PooledConnection> held;
  for (int i = 0; i < 8; ++i) {
    auto conn = db.pool()->get();
    ASSERT_TRUE(conn.ok());
    held.push_back(std::move(conn).value());
  }
  sqlite3* returned = held.back().get();
  auto ninth = std::async(std::launch::async, [&] { return db.pool()->get(); });
  EXPECT_EQ(ninth.wait_for(200ms), std::future_status::timeout);
  held.pop_back();
  ASSERT_EQ(ninth.wait_for(5s), std::future_status::ready);
  auto conn = ninth.get();
  ASSERT_TRUE(conn.ok());
  EXPECT_EQ(conn->get(), returned);
}

TEST(Pool, CheckOutFailsAfterItsWaitWithoutAnOpenError) {
  TempDir tmp;
  // As at start-up, the file is already in WAL mode, so no open of the pool meets a lock (which
  // it would retry, but remember as its last error).
  ASSERT_TRUE(db::open_connection(tmp / "inventory.db").ok());
  auto pool = db::create_pool(tmp / "inventory.db", quick_checkout(300ms));
  ASSERT_TRUE(pool.ok());
  std::vector<db::PooledConnection> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::move((*pool)->get()).value());
  auto start = std::chrono::steady_clock::now();
  auto ninth = (*pool)->get();
  ASSERT_FALSE(ninth.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(ninth.error().display(), "연결 풀 오류: timed out waiting for connection");
}

TEST(Pool, ExpiredIdleConnectionsAreReplaced) {
  TempDir tmp;
  db::PoolOptions options = quick_checkout(5s);
  options.max_lifetime = 100ms;
  options.reap_period = 50ms;
  auto pool = db::create_pool(tmp / "inventory.db", options);
  ASSERT_TRUE(pool.ok());
  EXPECT_TRUE(wait_for_opened(**pool, 16));
  // Replacements keep the pool at its size, each with the PRAGMA batch again.
  auto conn = (*pool)->get();
  ASSERT_TRUE(conn.ok());
  expect_pragma_batch(**conn);
  EXPECT_LE((*pool)->stats().open, 8u);
}

TEST(Pool, IdleTimeoutClosesOnlyIdleConnections) {
  TempDir tmp;
  db::PoolOptions options = quick_checkout(5s);
  options.idle_timeout = 100ms;
  options.reap_period = 30ms;
  auto pool = db::create_pool(tmp / "inventory.db", options);
  ASSERT_TRUE(pool.ok());
  auto held = (*pool)->get();
  ASSERT_TRUE(held.ok());
  sqlite3* mine = held->get();
  EXPECT_TRUE(wait_for_opened(**pool, 15));
  // The checked-out connection was never reaped and still works.
  EXPECT_EQ(held->get(), mine);
  EXPECT_TRUE((*held)->execute("SELECT 1").ok());
}

// Row readers against one row holding every storage class.
class RowReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.exec(
        "CREATE TABLE t (i2, ineg, izero, n, r, digits, txt, blob, bad, empty);"
        "INSERT INTO t VALUES (2, -1, 0, NULL, 1.5, '12', 'Y', X'00FF', CAST(X'FF' AS TEXT), '');");
    conn_ = std::move(db::open_connection(db_.path())).value();
    stmt_ = std::move(db::Statement::prepare(conn_.get(), "SELECT * FROM t")).value();
    ASSERT_TRUE(*stmt_.step());
  }
  db::Row row() const { return db::Row(stmt_.get()); }

  TestDb db_{TestDb::Schema::None};
  db::Connection conn_;
  db::Statement stmt_;
};

TEST_F(RowReaders, ReadOnlyTheirOwnStorageClass) {
  struct Case {
    const char* column;
    std::string str;
    std::optional<std::string> opt_str;
    std::int64_t i64;
    bool boolean;
  };
  const Case cases[] = {
      {"i2", "", std::nullopt, 2, true},     {"ineg", "", std::nullopt, -1, true},
      {"izero", "", std::nullopt, 0, false}, {"n", "", std::nullopt, 0, false},
      {"r", "", std::nullopt, 0, false},     {"digits", "12", "12", 0, false},
      {"txt", "Y", "Y", 0, false},           {"blob", "", std::nullopt, 0, false},
      {"bad", "", std::nullopt, 0, false},  // text that is not UTF-8
      {"empty", "", "", 0, false},           {"no_such_column", "", std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(db::get_str(row(), c.column), c.str);
    EXPECT_EQ(db::get_opt_str(row(), c.column), c.opt_str);
    EXPECT_EQ(db::get_i64(row(), c.column), c.i64);
    EXPECT_EQ(db::get_bool(row(), c.column), c.boolean);
  }
}

TEST_F(RowReaders, StrictIntegerReadFailsOnOtherClasses) {
  EXPECT_EQ(db::read_opt_i64(row(), "i2").value(), std::optional<std::int64_t>(2));
  EXPECT_EQ(db::read_opt_i64(row(), "n").value(), std::nullopt);
  EXPECT_FALSE(db::read_opt_i64(row(), "r").ok());
  EXPECT_FALSE(db::read_opt_i64(row(), "digits").ok());
  EXPECT_FALSE(db::read_opt_i64(row(), "no_such_column").ok());
}

}  // namespace
}  // namespace tolvo
