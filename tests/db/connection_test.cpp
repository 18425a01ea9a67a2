// SQLite's failures as AppError values: their text as SQLite gives it, and the codes beside it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <fstream>

#include "db/connection.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

using db::Connection;
using db::Statement;

Connection open_file(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  return Connection(raw);
}

// What is done about a failure is told by its codes, so every failure of a statement keeps
// them; its display text stays SQLite's message.
TEST(SqliteErrors, KeepSqlitesCodeAndTheSystemsBesideTheText) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "text.db") << "this is not a database, just some text in a file";
  const Connection text = open_file(tmp.path() / "text.db", SQLITE_OPEN_READWRITE);
  auto not_a_database = Statement::prepare(text.get(), "SELECT * FROM sqlite_master");
  ASSERT_FALSE(not_a_database.ok());
  EXPECT_EQ(not_a_database.error().display(), "데이터베이스 오류: file is not a database");
  EXPECT_EQ(not_a_database.error().sqlite_code(), SQLITE_NOTADB);
  EXPECT_EQ(not_a_database.error().os_code(), 0);

  const Connection memory = open_file(":memory:", SQLITE_OPEN_READWRITE);
  auto unknown = memory.execute("SELECT * FROM nowhere");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "데이터베이스 오류: no such table: nowhere");
  EXPECT_EQ(unknown.error().sqlite_code(), SQLITE_ERROR);
  auto one = Statement::prepare(memory.get(), "SELECT ?");
  ASSERT_TRUE(one.ok());
  auto out_of_range = one->bind_int(2, 7);
  ASSERT_FALSE(out_of_range.ok());
  EXPECT_EQ(out_of_range.error().sqlite_code(), SQLITE_RANGE);

  // A file that cannot be opened: the system said why.
  sqlite3* raw = nullptr;
  const std::filesystem::path missing = tmp.path() / "missing" / "x.db";
  const int rc = sqlite3_open_v2(missing.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const Connection closed(raw);
  const AppError cannot_open = db::sqlite_error(raw, rc);
  EXPECT_EQ(cannot_open.display(), "데이터베이스 오류: unable to open database file");
  EXPECT_EQ(cannot_open.sqlite_code() & 0xff, SQLITE_CANTOPEN);
  EXPECT_EQ(cannot_open.os_code(), ENOENT);
}

}  // namespace
}  // namespace tolvo
