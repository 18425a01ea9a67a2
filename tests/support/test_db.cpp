#include "support/test_db.h"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

#include "db/migrations.h"

namespace tolvo::testing {

void exec_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // sqlite3_exec's own message is used when it set one, else the handle's; either is copied before
  // sqlite3_close, since the handle's text goes with it.
  std::string text = error != nullptr ? error : sqlite3_errmsg(db);
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(path.string() + ": " + text);
}

HeldDatabase::HeldDatabase(const std::filesystem::path& path) {
  // Opening alone does not read the file, so the count over sqlite_master forces a read: a file
  // that is not a database fails here rather than later in the test.
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
      exec("SELECT COUNT(*) FROM sqlite_master") != SQLITE_OK) {
    const std::string text = sqlite3_errmsg(db_);
    sqlite3_close(db_);
    throw std::runtime_error(path.string() + ": " + text);
  }
}

HeldDatabase::~HeldDatabase() { sqlite3_close(db_); }

int HeldDatabase::exec(const std::string& sql) const {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> query_alone(const std::filesystem::path& file,
                                     const std::filesystem::path& scratch,
                                     const std::vector<std::string>& queries) {
  // The atomic counter gives each call in this process a folder of its own (alone-1, alone-2,
  // ...), even when calls run on several threads at once.
  static std::atomic<int> counter{0};
  const std::filesystem::path folder = scratch / ("alone-" + std::to_string(++counter));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / file.filename();
  std::filesystem::copy_file(file, copy);
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  // The flags omit SQLITE_OPEN_CREATE; when the open fails, every query's answer is that open
  // error's text.
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out.assign(queries.size(), sqlite3_errmsg(db));
  } else {
    for (const auto& sql : queries) {
      sqlite3_stmt* stmt = nullptr;
      int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
      // Only the first row is stepped. A query with no rows ends in SQLITE_DONE and so answers
      // with the handle's current message, and a NULL first column reads as "NULL".
      const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
      out.push_back(rc == SQLITE_ROW ? (text ? reinterpret_cast<const char*>(text) : "NULL")
                                     : sqlite3_errmsg(db));
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_close(db);
  // The folder is removed only after the handle is closed; any side files SQLite made beside the
  // copy go with it.
  std::filesystem::remove_all(folder);
  return out;
}

// path_ is built from dir_, which works because dir_ is declared before path_ and so is
// constructed first.
TestDb::TestDb(Schema schema) : path_(dir_ / "inventory.db") {
  auto conn = db::open_connection(path_);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  if (schema == Schema::Current) {
    auto status = db::initialize(*conn);
    if (!status.ok()) throw std::runtime_error(status.error().display());
  }
}

const db::PoolHandle& TestDb::pool() {
  // The pool is built once and kept, so every later call returns the same pool.
  if (!pool_) {
    db::PoolOptions options;
    options.checkout_timeout = std::chrono::seconds(5);
    auto pool = db::create_pool(path_, options);
    if (!pool.ok()) throw std::runtime_error(pool.error().display());
    pool_ = std::move(pool).value();
  }
  return pool_;
}

void TestDb::exec(const std::string& sql) const {
  auto conn = db::open_connection(path_);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  auto status = conn->execute(sql.c_str());
  if (!status.ok()) throw std::runtime_error(status.error().display() + " in: " + sql);
}

std::vector<std::string> TestDb::rows(const std::string& sql) const {
  auto conn = db::open_connection(path_);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  auto stmt = db::Statement::prepare(conn->get(), sql);
  if (!stmt.ok()) throw std::runtime_error(stmt.error().display() + " in: " + sql);
  std::vector<std::string> out;
  while (true) {
    auto stepped = stmt->step();
    if (!stepped.ok()) throw std::runtime_error(stepped.error().display());
    if (!*stepped) break;
    std::string line;
    // Columns are joined in order with '|': a row (1, NULL, 'a') reads "1|NULL|a".
    for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
      if (i > 0) line += '|';
      // The type is checked first because the text of a NULL column is a null pointer. The byte
      // count keeps text with embedded zero bytes whole.
      if (sqlite3_column_type(stmt->get(), i) == SQLITE_NULL) {
        line += "NULL";
      } else {
        line += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), i)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), i)));
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tolvo::testing
