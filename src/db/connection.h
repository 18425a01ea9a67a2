// Connection and Statement: thin owners of an SQLite connection and a prepared statement, with
// SQLite's failures turned into AppError values of kind Database. A connection is used by one
// thread at a time (connections are opened without SQLite's own mutex).
//
// Parameters are always bound by position, never spliced into SQL text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "lib/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tolvo::db {

// SQLite's message for the last failure on `db`.
std::string error_text(sqlite3* db);

// The Database error of the SQLite call on `db` that failed with `rc`: SQLite's message (its
// text for `rc` when there is no connection), its extended result code and, when the failure was
// the system's (a file that could not be opened, read or written), the system's error code.
AppError sqlite_error(sqlite3* db, int rc);
// The system's error code behind the failure `rc` of a call on `db`, or 0 when `rc` is no
// failure of the system's.
int system_code(sqlite3* db, int rc);

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db);
  ~Connection();
  Connection(Connection&& other) noexcept : db_(other.db_), serial_(other.serial_) {
    other.db_ = nullptr;
    other.serial_ = 0;
  }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  // A number that no other connection of this process has had (0 for none), so that a
  // connection opened where a closed one was is never taken for it.
  std::uint64_t serial() const { return serial_; }

  // Runs a batch of statements that return no rows.
  Status execute(const char* sql) const;
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::uint64_t serial_ = 0;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  Status bind_text(int index, std::string_view text);
  Status bind_int(int index, std::int64_t value);
  Status bind_null(int index);

  // Binds one value to position `index` (from 1): a text as TEXT, an integer or a boolean as a
  // 64-bit integer (1 or 0), an empty optional as NULL.
  template <class T>
  Status bind(int index, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return bind_int(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      return bind_int(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return value ? bind_text(index, *value) : bind_null(index);
    } else {
      return bind_text(index, std::string_view(value));
    }
  }

  // Binds the values to positions 1, 2, ... in order, each as `bind` does.
  template <class... Args>
  Status bind_all(const Args&... args) {
    int index = 0;
    Status status = ok_status();
    ((status = status.ok() ? bind(++index, args) : std::move(status)), ...);
    return status;
  }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end (for statements whose rows are not read).
  Status run();

  sqlite3_stmt* get() const { return stmt_; }

 private:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  sqlite3_stmt* stmt_ = nullptr;
};

// How a transaction takes its locks: IMMEDIATE takes the write lock at BEGIN; EXCLUSIVE also
// keeps readers out while the journal is a rollback journal (in WAL mode the two are alike).
enum class Begin { Immediate, Exclusive };

// Runs `body` inside BEGIN IMMEDIATE (or EXCLUSIVE) ... COMMIT on `conn`; any failure rolls
// back, so the statements of the body take effect together or not at all. BEGIN waits for
// another writer as the connection's busy wait says.
template <class F>
auto in_transaction(const Connection& conn, F&& body, Begin begin = Begin::Immediate)
    -> decltype(body()) {
  TOLVO_TRY(conn.execute(begin == Begin::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE"));
  auto result = body();
  if (!result.ok()) {
    (void)conn.execute("ROLLBACK");
    return result;
  }
  if (auto committed = conn.execute("COMMIT"); !committed.ok()) {
    (void)conn.execute("ROLLBACK");
    return std::move(committed).error();
  }
  return result;
}

}  // namespace tolvo::db
