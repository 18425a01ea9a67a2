// Row readers: how the stores read the columns of a result row, by column name. None of them
// fails: a missing column, NULL, or a value of another storage class gives the default, and
// nothing is converted between storage classes (an integer column is never read as text, a
// real or a text of digits never as an integer). Text that is not valid UTF-8 gives the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "lib/result.h"

struct sqlite3_stmt;

namespace tolvo::db {

// The current row of a statement that has just stepped to a row.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  // The index of the column named `name` (compared as SQLite compares names, ignoring ASCII
  // case), or -1 when the row has none.
  int column_index(std::string_view name) const;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

std::string get_str(const Row& row, std::string_view column);
std::optional<std::string> get_opt_str(const Row& row, std::string_view column);
std::int64_t get_i64(const Row& row, std::string_view column);
bool get_bool(const Row& row, std::string_view column);

// A strict read of an optional integer, for the columns whose failure matters (row ids):
// NULL gives none; a missing column or another storage class is a Database error.
Result<std::optional<std::int64_t>> read_opt_i64(const Row& row, std::string_view column);

// The rows of a bound statement mapped to records, as the list reads of the stores take them:
// a row that `map` cannot read is skipped, and a failed step ends the list with what was read.
template <class Map>
auto collect_readable_rows(Statement& stmt, Map map) {
  using Record = std::decay_t<decltype(map(Row(stmt.get())).value())>;
  std::vector<Record> records;
  while (true) {
    auto stepped = stmt.step();
    if (!stepped.ok() || !*stepped) break;
    auto record = map(Row(stmt.get()));
    if (record.ok()) records.push_back(std::move(record).value());
  }
  return records;
}

}  // namespace tolvo::db
