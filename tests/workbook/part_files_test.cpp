// The part files: libxlsxwriter, closing a workbook while a PartFiles is live, makes its part
// files in that folder (not in the system's temporary folder), leaves nothing there, and a part
// that cannot be made is kept for the caller while the library finishes quietly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "workbook/part_files.h"

#include "lib/file_io.h"
#include "support/small_workbook.h"
#include "support/temp_dir.h"
#include "workbook/package_output.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;
using testing::small_book;

struct Closed {
  lxw_error error = LXW_NO_ERROR;
  int made = 0;
  int part_error = 0;
};

// Closes `book` into the file `out` with a PartFiles live over `parts`.
Closed close_with_parts(lxw_workbook* book, const fs::path& out, const fs::path& parts) {
  FileHandle file(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  EXPECT_GE(file.get(), 0);
  Closed closed;
  {
    PartFiles live(parts);
    EXPECT_EQ(PartFiles::current(), &live);
    PackageOutput output(file.get());
    closed.error = workbook_close(book);
    closed.made = live.made();
    closed.part_error = live.error();
  }
  EXPECT_EQ(PartFiles::current(), nullptr);
  EXPECT_TRUE(file.close().ok());
  return closed;
}

TEST(PartFiles, TheLibraryMakesItsPartsInTheLiveFolderAndLeavesNothingThere) {
  testing::TempDir tmp;
  const fs::path parts = tmp.path() / "parts";
  fs::create_directories(parts);
  const fs::path ours = tmp.path() / "ours.xlsx";
  const Closed closed = close_with_parts(small_book(tmp.path() / "named.xlsx"), ours, parts);
  EXPECT_EQ(closed.error, LXW_NO_ERROR);
  EXPECT_EQ(closed.part_error, 0);
  // Every XML part of the package: the sheet, the shared strings, the styles, ...
  EXPECT_GE(closed.made, 9);
  EXPECT_TRUE(fs::is_empty(parts));
  EXPECT_TRUE(testing::is_small_book(ours));
}

TEST(PartFiles, APartThatCannotBeMadeIsKeptAndTheLibraryFinishesQuietly) {
  testing::TempDir tmp;
  ::testing::internal::CaptureStderr();
  const Closed closed = close_with_parts(small_book(tmp.path() / "named.xlsx"),
                                         tmp.path() / "ours.xlsx", tmp.path() / "missing");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(closed.error, LXW_NO_ERROR);
  EXPECT_EQ(closed.part_error, ENOENT);
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
  EXPECT_FALSE(fs::exists(tmp.path() / "named.xlsx"));
}

}  // namespace
}  // namespace tolvo::workbook
