/*
 * Implements the connection and statement owners declared in connection.h. Each owner closes or
 * finalizes its handle when destroyed and when move-assigned over, and a moved-from owner holds
 * null. Every failing SQLite call becomes a Database AppError carrying SQLite's message and
 * extended code, and the system's error code for open and I/O failures only.
 */
#include "db/connection.h"

#include <sqlite3.h>

#include <atomic>

namespace tolvo::db {

std::string error_text(sqlite3* db) {
  // A null handle gets the out-of-memory text, because there is no connection to ask for a
  // message.
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM);
}

int system_code(sqlite3* db, int rc) {
  // SQLite keeps the system's code of a failed call, and sets it only for these failures: after
  // any other, it is an earlier failure's.
  const int primary = rc & 0xff;
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ, 266, gives 266 & 0xff
  // = 10, which is SQLITE_IOERR.
  if (db == nullptr || (primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR)) return 0;
  return sqlite3_system_errno(db);
}

AppError sqlite_error(sqlite3* db, int rc) {
  if (db == nullptr) return AppError::database(sqlite3_errstr(rc), rc);
  const int code = sqlite3_extended_errcode(db);
  return AppError::database(sqlite3_errmsg(db), code, system_code(db, code));
}

Connection::Connection(sqlite3* db) : db_(db) {
  // Shared by all connections and pre-incremented, so the first serial is 1; a null handle keeps
  // 0.
  static std::atomic<std::uint64_t> last_serial{0};
  if (db_ != nullptr) serial_ = ++last_serial;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The handle held before is closed first, or it would be lost when the other one is taken
    // over.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = other.db_;
    serial_ = other.serial_;
    other.db_ = nullptr;
    other.serial_ = 0;
  }
  return *this;
}

Status Connection::execute(const char* sql) const {
  char* message = nullptr;
  // Runs the statements one after another and stops at the first failure; the earlier ones stay
  // applied unless a transaction rolls them back.
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok_status();
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  const int code = sqlite3_extended_errcode(db_);
  return AppError::database(std::move(text), code, system_code(db_, code));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The explicit length means the view need not end in a NUL; only the first statement is
  // compiled, and any text after it is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    return sqlite_error(db, rc);
  }
  // SQLite reports success with no statement when the text is empty or only whitespace and
  // comments.
  if (stmt == nullptr) return AppError::database("not an SQL statement");
  return Statement(stmt);
}

namespace {

Status bind_status(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return ok_status();
  return sqlite_error(sqlite3_db_handle(stmt), rc);
}

}  // namespace

Status Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the view may end once the call returns.
  return bind_status(stmt_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                                SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_int(int index, std::int64_t value) {
  return bind_status(stmt_, sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_null(int index) {
  return bind_status(stmt_, sqlite3_bind_null(stmt_, index));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(sqlite3_db_handle(stmt_), rc);
}

Status Statement::run() {
  while (true) {
    TOLVO_ASSIGN_OR_RETURN(auto row, step());
    if (!row) return ok_status();
  }
}

}  // namespace tolvo::db
