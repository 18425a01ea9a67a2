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

// The current row of a statement that has just stepped to a row. Column positions describe the
// statement as it was last prepared, which its first step may do again (after a change of the
// schema): they are looked up on a row, never on a statement that has not stepped yet.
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

// The same four readers and the strict read by column position (-1: the statement has no such
// column), for reads of many rows that look their columns up once per statement. The texts are
// views into the row, valid until the statement steps again.
std::string_view str_at(const Row& row, int index);
std::optional<std::string_view> opt_str_at(const Row& row, int index);
std::int64_t i64_at(const Row& row, int index);
bool bool_at(const Row& row, int index);
Result<std::optional<std::int64_t>> read_opt_i64_at(const Row& row, int index,
                                                    std::string_view column);

// Steps a bound statement to its end, handing each row to `visit`. A failed step is the
// statement's Database error: a list read never passes off part of its rows as all of them.
template <class Visit>
Status for_each_row(Statement& stmt, Visit visit) {
  while (true) {
    TOLVO_ASSIGN_OR_RETURN(auto stepped, stmt.step());
    if (!stepped) return ok_status();
    visit(Row(stmt.get()));
  }
}

// The rows of a bound statement mapped to records, as the list reads of the stores take them:
// a row that `map` cannot read is skipped; a failed step is an error (see for_each_row).
template <class Map>
auto collect_readable_rows(Statement& stmt, Map map)
    -> Result<std::vector<std::decay_t<decltype(map(Row(stmt.get())).value())>>> {
  std::vector<std::decay_t<decltype(map(Row(stmt.get())).value())>> records;
  TOLVO_TRY(for_each_row(stmt, [&](const Row& row) {
    auto record = map(row);
    if (record.ok()) records.push_back(std::move(record).value());
  }));
  return records;
}

}  // namespace tolvo::db
