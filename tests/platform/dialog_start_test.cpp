// Where the file dialogs open: the folder the page's path names, else the user's documents
// folder, else the home folder; never the folder the program was started from.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/dialog_start.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {

namespace fs = std::filesystem;

class DialogStartTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder holding a home folder with a documents folder inside,
  // and a separate exports folder.
  DialogStartTest() {
    fs::create_directories(tmp / "home" / "문서");
    fs::create_directories(tmp / "exports");
  }

  // Builds an absolute path string under the temporary folder.
  std::string at(const std::string& child) const { return (tmp / child).string(); }

  testing::TempDir tmp;
};

TEST_F(DialogStartTest, UserFolderIsDocumentsElseHome) {
  struct Case {
    const char* what;
    std::string documents, home;
    std::optional<std::string> folder;
  };
  const Case cases[] = {
      {"documents", at("home/문서"), at("home"), at("home/문서")},
      {"no documents folder named", "", at("home"), at("home")},
      {"the documents folder missing", at("home/Documents"), at("home"), at("home")},
      {"the documents folder a file", at("home/note.txt"), at("home"), at("home")},
      {"nothing that exists", at("gone/문서"), at("gone"), std::nullopt},
      {"nothing named", "", "", std::nullopt},
  };
  // Makes home/note.txt a real file, so the case that names it as the documents folder finds a
  // file rather than a folder and falls back to home.
  std::FILE* file = std::fopen(at("home/note.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The documents folder is chosen only when it names an existing folder. Otherwise home is
    // chosen if it exists, and otherwise no folder.
    EXPECT_EQ(user_start_folder(UserFolders{c.documents, c.home}), c.folder);
  }
}

TEST_F(DialogStartTest, StartsFromThePagesPath) {
  const UserFolders user{at("home/문서"), at("home")};
  struct Case {
    const char* what;
    std::optional<std::string> path;
    bool save;
    std::optional<std::string> folder, name;
  };
  const Case cases[] = {
      {"a bare name", "Corvatile_DB_2026-01-02.db", true, at("home/문서"),
       "Corvatile_DB_2026-01-02.db"},
      {"a bare Korean name", "Corvatile_재고_2026-01-02.xlsx", true, at("home/문서"),
       "Corvatile_재고_2026-01-02.xlsx"},
      {"no name", std::nullopt, true, at("home/문서"), std::nullopt},
      {"an empty name", "", true, at("home/문서"), std::nullopt},
      {"a relative path names no folder of the user's", "exports/a.xlsx", true, at("home/문서"),
       "exports/a.xlsx"},
      {"an absolute path", at("exports/a.xlsx"), true, at("exports"), "a.xlsx"},
      {"an absolute path whose folder is missing", at("missing/a.xlsx"), true, at("home/문서"),
       "a.xlsx"},
      {"an open dialog shows the toolkit's recent files", std::nullopt, false, std::nullopt,
       std::nullopt},
      {"an open dialog with a bare name", "a.xlsx", false, std::nullopt, std::nullopt},
      {"an open dialog never offers a name", at("exports/a.xlsx"), false, at("exports"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For a save dialog, an absolute path in an existing folder gives that folder and the bare
    // file name. A missing folder or a relative path falls back to the user's folder, with the
    // given text kept as the name. An open dialog never gets a name, and gets a folder only from
    // an absolute path.
    DialogStart start = dialog_start(c.path, c.save, user);
    EXPECT_EQ(start.folder, c.folder);
    EXPECT_EQ(start.name, c.name);
  }
}

}  // namespace
}  // namespace tolvo::platform
