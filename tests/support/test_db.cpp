#include "support/test_db.h"

#include <sqlite3.h>

#include <stdexcept>

#include "db/migrations.h"

namespace tolvo::testing {

TestDb::TestDb(Schema schema) : path_(dir_ / "inventory.db") {
  auto conn = db::open_connection(path_);
  if (!conn.ok()) throw std::runtime_error(conn.error().display());
  if (schema == Schema::Current) {
    auto status = db::initialize(*conn);
    if (!status.ok()) throw std::runtime_error(status.error().display());
  }
}

const db::PoolHandle& TestDb::pool() {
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
    for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
      if (i > 0) line += '|';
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
