/*
 * Checks AppError's display text for each kind, and the SQLite and system codes an error carries
 * beside its text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "lib/error.h"

namespace tolvo {
namespace {

// Database, pool, json, io and image errors put a Korean prefix before the detail, while
// not_found, validation and internal show their text alone; pool_timeout adds an optional cause
// after its fixed text, and io_from_errno shows the system's message with "(os error N)".
TEST(AppError, DisplayTexts) {
  struct {
    AppError error;
    const char* text;
  } cases[] = {
      {AppError::database("no such table: x"), "데이터베이스 오류: no such table: x"},
      {AppError::pool("boom"), "연결 풀 오류: boom"},
      {AppError::json("missing field `a` at line 1 column 2"),
       "JSON 직렬화 오류: missing field `a` at line 1 column 2"},
      {AppError::io("disk full"), "IO 오류: disk full"},
      {AppError::image("bad header"), "이미지 처리 오류: bad header"},
      {AppError::not_found("재고를 찾을 수 없습니다."), "재고를 찾을 수 없습니다."},
      {AppError::validation("품목명을 입력하세요."), "품목명을 입력하세요."},
      {AppError::internal("내부 오류"), "내부 오류"},
      {AppError::pool_timeout(), "연결 풀 오류: timed out waiting for connection"},
      {AppError::pool_timeout("unable to open database file"),
       "연결 풀 오류: timed out waiting for connection: unable to open database file"},
      {AppError::io_from_errno(ESRCH), "IO 오류: No such process (os error 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// io_from keeps the error_code's value as os_code, shown in the text as "(os error 20)" for
// ENOTDIR.
TEST(AppError, IoFromErrorCodeKeepsTheSystemCode) {
  auto e = AppError::io_from(std::make_error_code(std::errc::not_a_directory));
  EXPECT_EQ(e.kind(), AppError::Kind::Io);
  EXPECT_EQ(e.display(), "IO 오류: Not a directory (os error 20)");
  EXPECT_EQ(e.os_code(), ENOTDIR);
  EXPECT_EQ(AppError::io_from_errno(EROFS).os_code(), EROFS);
  // Errors made from a text alone know no code.
  EXPECT_EQ(AppError::io("일반 파일이 아닙니다").os_code(), 0);
  EXPECT_EQ(AppError::database("no such table: x").sqlite_code(), 0);
}

// The three-argument database error shows only its text, while 778 stays readable as sqlite_code
// and EFBIG as os_code.
TEST(AppError, DatabaseErrorKeepsSqliteAndSystemCodesBesideItsText) {
  const AppError e = AppError::database("disk I/O error", 778, EFBIG);
  EXPECT_EQ(e.display(), "데이터베이스 오류: disk I/O error");
  EXPECT_EQ(e.sqlite_code(), 778);
  EXPECT_EQ(e.os_code(), EFBIG);
}

}  // namespace
}  // namespace tolvo
