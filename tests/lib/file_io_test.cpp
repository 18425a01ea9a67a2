// Replacing a file: the new content arrives whole or not at all, and the temporaries of killed
// writers are tidied away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "lib/file_io.h"
#include "lib/file_name.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void put(const fs::path& path, const std::string& bytes) { std::ofstream(path) << bytes; }

std::string contents(const fs::path& path) {
  auto read = read_file(path);
  return read.ok() ? *read : "<" + read.error().detail() + ">";
}

TEST(ReplaceFile, NewContentReplacesTheOldAndLeavesNothingElse) {
  testing::TempDir tmp;
  const fs::path target = tmp / "code.png";
  put(target, "old");
  ASSERT_TRUE(write_file_replacing(target, "new bytes").ok());
  EXPECT_EQ(contents(target), "new bytes");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"code.png"});
}

TEST(ReplaceFile, AFailedFillKeepsTheOldFileAndRemovesTheTemporary) {
  testing::TempDir tmp;
  const fs::path target = tmp / "export.xlsx";
  put(target, "the export the user had");
  Status s = replace_file(target, [](const fs::path& temp) -> Status {
    put(temp, "half a workbook");
    return AppError::internal("disk full");
  });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "disk full");  // the filler's own error, as it was
  EXPECT_EQ(contents(target), "the export the user had");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"export.xlsx"});
}

TEST(ReplaceFile, AFillThatMakesNoFileFailsWithoutTouchingTheTarget) {
  testing::TempDir tmp;
  const fs::path target = tmp / "backup.db";
  put(target, "kept");
  Status s = replace_file(target, [](const fs::path&) { return ok_status(); });
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(contents(target), "kept");
}

// A rename onto a link would put a file in the link's place; the file it names is replaced.
TEST(ReplaceFile, ALinkedTargetIsFollowedOnlyWhenAsked) {
  for (bool follow : {true, false}) {
    testing::TempDir tmp;
    fs::create_directory(tmp / "usb");
    const fs::path real = tmp / "usb" / "backup.db";
    put(real, "old");
    const fs::path link = tmp / "backup.db";
    fs::create_symlink(real, link);
    ASSERT_TRUE(write_file_replacing(link, "new", {.follow_link = follow}).ok());
    EXPECT_EQ(fs::is_symlink(link), follow);
    EXPECT_EQ(contents(real), follow ? "new" : "old");  // unfollowed, the link itself is replaced
    EXPECT_EQ(contents(link), "new");
    EXPECT_EQ(names_in(tmp / "usb"), std::vector<std::string>{"backup.db"});
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"backup.db", "usb"}));
  }
}

TEST(ReplaceFile, AMissingFolderIsAnIoError) {
  testing::TempDir tmp;
  Status s = write_file_replacing(tmp / "no-such-folder" / "x.png", "x");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), AppError::Kind::Io);
  EXPECT_NE(s.error().detail().find("(os error 2)"), std::string::npos) << s.error().detail();
}

TEST(ReplaceFile, KeepExistingMakesTheFileOnceWithItsMode) {
  testing::TempDir tmp;
  const fs::path key = tmp / "settings.key";
  const ReplaceOptions once{.mode = 0600, .keep_existing = true};
  ASSERT_TRUE(write_file_replacing(key, "first", once).ok());
  ASSERT_TRUE(write_file_replacing(key, "second", once).ok());  // another writer was first
  EXPECT_EQ(contents(key), "first");
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.key"});
}

TEST(PendingFile, DroppedUncommittedLeavesTheTargetAlone) {
  testing::TempDir tmp;
  const fs::path target = tmp / "inventory.db";
  put(target, "old");
  {
    PendingFile file(target);
    put(file.temp(), "abandoned");
    EXPECT_EQ(file.temp().parent_path(), tmp.path());
  }
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"inventory.db"});
  EXPECT_EQ(contents(target), "old");
}

TEST(RemoveStaleTemporaries, RemovesOnlyTheTemporariesOfProcessesThatAreGone) {
  testing::TempDir tmp;
  const pid_t gone = testing::finished_pid();
  const std::string stale = file_name::temporary_name("report.xlsx", gone, 0);
  const std::string stale_side = file_name::temporary_name("backup.db", gone, 1) + "-wal";
  const std::string ours = file_name::temporary_sibling(tmp / "mine.xlsx").filename().string();
  // pid 1 always runs: a write under way in another process stays.
  const std::string running = file_name::temporary_name("other.xlsx", 1, 3);
  // A user's hidden files shaped like an earlier version's temporaries, of processes that are
  // gone (2023 and 4000000 too, most likely): they are not ours, and they stay.
  const std::string users[] = {
      ".report.2023-12.part.xlsx",
      ".budget.4000000-1.part.db-wal",
      ".holiday.2023-12.part.jpg",
      ".report." + std::to_string(gone) + "-0.part.xlsx",
      "report." + std::to_string(gone) + "-0.part.xlsx",
  };
  for (const auto& name : {stale, stale_side, ours, running, std::string("report.xlsx")}) {
    put(tmp / name, "x");
  }
  for (const auto& name : users) put(tmp / name, "x");
  const std::string folder = file_name::temporary_name("dir", gone, 1);
  fs::create_directory(tmp / folder);

  remove_stale_temporaries(tmp.path());

  std::vector<std::string> expected{ours, running, folder, "report.xlsx"};
  expected.insert(expected.end(), std::begin(users), std::end(users));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(tmp.path()), expected);
  remove_stale_temporaries(tmp / "missing");  // a folder that is not there is no error
}

TEST(OutputFolder, IsMadeAtTheFirstWriteAndTidiedOnceForAllItsCopies) {
  testing::TempDir tmp;
  const fs::path dir = tmp / "data" / "qr";
  const OutputFolder folder(dir);
  const OutputFolder copy = folder;
  EXPECT_FALSE(fs::exists(dir));  // nothing happens before a write
  const pid_t gone = testing::finished_pid();
  const std::string first_stale = file_name::temporary_name("a.png", gone, 0);
  const std::string later_stale = file_name::temporary_name("b.png", gone, 0);
  ASSERT_TRUE(fs::create_directories(dir));
  put(dir / first_stale, "x");

  ASSERT_TRUE(copy.ready().ok());
  EXPECT_TRUE(names_in(dir).empty());
  // A copy shares the one tidying: a later leftover waits for the next process.
  put(dir / later_stale, "x");
  ASSERT_TRUE(folder.ready().ok());
  EXPECT_EQ(names_in(dir), std::vector<std::string>{later_stale});

  put(tmp / "file", "x");
  const auto blocked = OutputFolder(tmp / "file" / "qr").ready();
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), AppError::Kind::Io);
}

// A full disk used to be told by comparing the error's text with the system's words for it: a
// write past a file-size limit that SQLite reported ("disk I/O error", with EFBIG underneath)
// was no full disk, and any text that read so was one.
TEST(IsDiskFull, TellsAFullDiskByTheCodeNotTheText) {
  const struct {
    AppError error;
    bool full;
  } cases[] = {
      {AppError::io_from_errno(ENOSPC), true},
      {AppError::io_from_errno(EDQUOT), true},
      {AppError::io_from_errno(EFBIG), true},
      {AppError::database("disk I/O error", 778, EFBIG), true},
      {AppError::io_from_errno(EACCES), false},
      {AppError::io(os_error_text(ENOSPC)), false},
      {AppError::internal(os_error_text(ENOSPC)), false},
      {AppError::database("database or disk is full", 13), false},  // SQLite's own: its caller's
  };
  for (const auto& c : cases) EXPECT_EQ(is_disk_full(c.error), c.full) << c.error.display();
}

}  // namespace
}  // namespace tolvo
