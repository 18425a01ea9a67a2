// The package output: libxlsxwriter, closing a workbook while an output is live, writes its
// package through it into our descriptor (not to the path it was given), and a failed write is
// kept for the caller while the library finishes quietly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "workbook/package_output.h"

#include "lib/file_io.h"
#include "support/small_workbook.h"
#include "support/temp_dir.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;
using testing::small_book;

TEST(PackageOutput, TheLibraryWritesItsPackageIntoTheLiveOutput) {
  testing::TempDir tmp;
  const fs::path named = tmp.path() / "named.xlsx";
  const fs::path ours = tmp.path() / "ours.xlsx";
  FileHandle file(::open(ours.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_GE(file.get(), 0);
  lxw_error closed = LXW_NO_ERROR;
  {
    PackageOutput output(file.get());
    EXPECT_EQ(PackageOutput::current(), &output);
    closed = workbook_close(small_book(named));
    EXPECT_TRUE(output.opened());
    EXPECT_EQ(output.error(), 0);
  }
  EXPECT_EQ(PackageOutput::current(), nullptr);
  EXPECT_EQ(closed, LXW_NO_ERROR);
  ASSERT_TRUE(file.close().ok());
  EXPECT_FALSE(fs::exists(named));
  // A whole package, whose sheet holds the text.
  EXPECT_TRUE(testing::is_small_book(ours));

  // With no output live, the library writes its file by itself, as minizip's zipOpen would.
  ASSERT_EQ(workbook_close(small_book(named)), LXW_NO_ERROR);
  EXPECT_GT(fs::file_size(named), 0u);
}

TEST(PackageOutput, AFailedWriteIsKeptAndTheLibraryFinishesQuietly) {
  testing::TempDir tmp;
  const fs::path ours = tmp.path() / "ours.xlsx";
  std::ofstream(ours).put('x');
  // Open for reading only: every write fails with EBADF.
  FileHandle file(::open(ours.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.get(), 0);
  ::testing::internal::CaptureStderr();
  lxw_error closed = LXW_NO_ERROR;
  int error = 0;
  {
    PackageOutput output(file.get());
    closed = workbook_close(small_book(tmp.path() / "named.xlsx"));
    error = output.error();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(closed, LXW_NO_ERROR);
  EXPECT_EQ(error, EBADF);
  EXPECT_FALSE(fs::exists(tmp.path() / "named.xlsx"));
}

}  // namespace
}  // namespace tolvo::workbook
