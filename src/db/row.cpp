/*
 * Reads column values from the current row of a stepped SQLite statement. The by-name readers look
 * the column up with Row::column_index and pass the index to the by-position readers, so a missing
 * column reaches them as -1. Each lenient reader checks the storage class before asking SQLite for
 * the value and otherwise returns its default. read_opt_i64_at is the strict exception: it reports
 * a missing column or a wrong class as a Database error that names the column.
 */
#include "db/row.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tolvo::db {

namespace {

// Used only in the strict reader's error text; any code not listed here, SQLITE_NULL included, is
// named "Null".
const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// A linear scan on every call, and the first match wins, so a request for "ID" finds a column
// named "id".
int Row::column_index(std::string_view name) const {
  int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(stmt_, i);
    if (column != nullptr && text::equals_ignore_ascii_case(name, column)) return i;
  }
  return -1;
}

std::optional<std::string_view> opt_str_at(const Row& row, int index) {
  // The class check comes before sqlite3_column_text, which would otherwise convert an integer or
  // real into text.
  if (index < 0 || sqlite3_column_type(row.get(), index) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.get(), index));
  // A null pointer from SQLite is taken as empty text.
  std::string_view text = bytes != nullptr ? std::string_view(bytes, size) : std::string_view();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string_view str_at(const Row& row, int index) {
  return opt_str_at(row, index).value_or(std::string_view());
}

std::int64_t i64_at(const Row& row, int index) {
  // Checking first keeps sqlite3_column_int64 from converting other classes, so a REAL 2.5 reads
  // as 0, not 2.
  if (index < 0 || sqlite3_column_type(row.get(), index) != SQLITE_INTEGER) return 0;
  return sqlite3_column_int64(row.get(), index);
}

// Any non-zero integer is true; the text "1" is false because i64_at gives 0 for it.
bool bool_at(const Row& row, int index) { return i64_at(row, index) != 0; }

Result<std::optional<std::int64_t>> read_opt_i64_at(const Row& row, int index,
                                                    std::string_view column) {
  if (index < 0) return AppError::database(fmt::format("Invalid column name: {}", column));
  int type = sqlite3_column_type(row.get(), index);
  // NULL is a success holding no value, unlike a wrong class, which is an error.
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) {
    return AppError::database(fmt::format("Invalid column type {} at index: {}, name: {}",
                                          storage_class_name(type), index, column));
  }
  return std::optional<std::int64_t>(sqlite3_column_int64(row.get(), index));
}

std::string get_str(const Row& row, std::string_view column) {
  // Copies the text because the view is only valid until the statement steps again.
  return std::string(str_at(row, row.column_index(column)));
}

std::optional<std::string> get_opt_str(const Row& row, std::string_view column) {
  auto text = opt_str_at(row, row.column_index(column));
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::int64_t get_i64(const Row& row, std::string_view column) {
  return i64_at(row, row.column_index(column));
}

bool get_bool(const Row& row, std::string_view column) {
  return bool_at(row, row.column_index(column));
}

Result<std::optional<std::int64_t>> read_opt_i64(const Row& row, std::string_view column) {
  return read_opt_i64_at(row, row.column_index(column), column);
}

}  // namespace tolvo::db
