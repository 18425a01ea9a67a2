/*
 * Turns system error codes into AppError values that keep the code and gives each kind its display
 * text. os_error_text is the shared text form of an errno.
 */
#include "lib/error.h"

#include <cstring>

#include <fmt/format.h>

namespace tolvo {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* message = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", message, code);
}

AppError AppError::io_from_errno(int code) {
  AppError error = io(os_error_text(code));
  // The code is kept so that callers such as is_disk_full can judge by it rather than by the text.
  error.os_code_ = code;
  return error;
}

AppError AppError::io_from(const std::error_code& ec) {
  // Only these two categories hold errno values. Errors from any other category keep just their
  // message, and os_code stays 0.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_from_errno(ec.value());
  }
  return io(ec.message());
}

AppError AppError::pool_timeout(const std::string& last_open_error) {
  std::string text = "timed out waiting for connection";
  // With no open error the text is just "timed out waiting for connection"; otherwise the last
  // open failure follows after a colon.
  if (!last_open_error.empty()) {
    text += ": ";
    text += last_open_error;
  }
  return pool(std::move(text));
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::Database:
      return "데이터베이스 오류: " + detail_;
    case Kind::Pool:
      return "연결 풀 오류: " + detail_;
    case Kind::Json:
      return "JSON 직렬화 오류: " + detail_;
    case Kind::Io:
      return "IO 오류: " + detail_;
    case Kind::Image:
      return "이미지 처리 오류: " + detail_;
    case Kind::NotFound:
    case Kind::Validation:
    case Kind::Internal:
      return detail_;
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return detail_;
}

}  // namespace tolvo
