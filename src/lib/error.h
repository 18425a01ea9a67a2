// AppError: the one error value of start-up, the stores, the services and most command bodies.
// Errors are returned, never thrown across a module. At the edge of a command an AppError becomes
// its display text, which is what the page receives and what start-up prints when it fails.
//
// Beside its text, an error of the file system or of SQLite keeps the code it was reported with
// (the system's errno, SQLite's result code), as LevelDB's PosixError keeps the errno: what to
// do about a failure (a full disk, a folder that may not be written) is told by the code, never
// by the words of the text.
#pragma once

#include <string>
#include <system_error>

namespace tolvo {

class AppError {
 public:
  enum class Kind { Database, Pool, Json, Io, Image, NotFound, Validation, Internal };

  // The five wrapping kinds carry the lower layer's text whole.
  static AppError database(std::string text) { return {Kind::Database, std::move(text)}; }
  // A failure that SQLite reported: its message, its extended result code and, for a failure of
  // the system's underneath (opening, reading, writing a file), the system's error code.
  static AppError database(std::string text, int sqlite_code, int os_code = 0) {
    AppError error(Kind::Database, std::move(text));
    error.sqlite_code_ = sqlite_code;
    error.os_code_ = os_code;
    return error;
  }
  static AppError pool(std::string text) { return {Kind::Pool, std::move(text)}; }
  static AppError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static AppError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static AppError image(std::string text) { return {Kind::Image, std::move(text)}; }
  // The three message kinds carry a ready message shown unchanged.
  static AppError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
  static AppError validation(std::string message) { return {Kind::Validation, std::move(message)}; }
  static AppError internal(std::string message) { return {Kind::Internal, std::move(message)}; }

  // A file-system error in the form "{system message} (os error {code})", keeping the code.
  static AppError io_from_errno(int code);
  static AppError io_from(const std::error_code& ec);
  // The pool's wait ran out; `last_open_error` is the text of the last failed open, if any.
  static AppError pool_timeout(const std::string& last_open_error = {});

  Kind kind() const { return kind_; }
  // The lower error's text, or the message of the three message kinds.
  const std::string& detail() const { return detail_; }
  // The system's error code (errno) that the wrapped failure was reported with; 0 when there was
  // none, or none is known.
  int os_code() const { return os_code_; }
  // SQLite's extended result code of a Database error that SQLite reported; 0 otherwise.
  int sqlite_code() const { return sqlite_code_; }
  // The display text: a Korean prefix for the wrapping kinds, the bare message otherwise.
  std::string display() const;

 private:
  AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  int os_code_ = 0;
  int sqlite_code_ = 0;
};

// The text form of a system error code, "{message} (os error {code})".
std::string os_error_text(int code);

}  // namespace tolvo
