// The temporary name a file is written under before it is renamed onto its target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "lib/file_name.h"
#include "lib/utf8.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;

TEST(TemporarySibling, FitsOneNameAndKeepsTheExtension) {
  std::string korean;
  while (korean.size() + 3 <= 250) korean += "가";  // 249 bytes of three-byte characters
  struct Case {
    std::string name;
    std::string ext;  // the temporary name's extension
  } cases[] = {
      {"photo.jpg", ".jpg"},
      {korean + "x.xlsx", ".xlsx"},             // 255 bytes
      {std::string(254, 'a') + ".", "."},       // an empty extension
      {"x." + std::string(250, 'e'), ".part"},  // an extension too long to keep
      {korean.substr(0, 246) + "ab.png", ".png"},
  };
  for (const auto& c : cases) {
    const fs::path target = fs::path("/some/folder") / c.name;
    const fs::path temp = file_name::temporary_sibling(target);
    const std::string name = temp.filename().string();
    EXPECT_EQ(temp.parent_path(), target.parent_path()) << c.name;
    EXPECT_LE(name.size(), file_name::kMaxNameBytes) << c.name;
    EXPECT_EQ(name.front(), '.') << c.name;
    EXPECT_EQ(temp.extension().string(), c.ext) << c.name;
    EXPECT_TRUE(is_valid_utf8(name)) << c.name;  // never cut inside a character
    EXPECT_NE(file_name::temporary_sibling(target), temp) << c.name;
    EXPECT_EQ(file_name::temporary_owner(name), ::getpid()) << c.name;
  }
  // A short name keeps its whole stem, after the prefix of ours.
  EXPECT_EQ(file_name::temporary_name("서식.xlsx", 4321, 7), ".tolvo-part-4321-7.서식.xlsx");
  EXPECT_EQ(file_name::temporary_sibling("/f/서식.xlsx")
                .filename()
                .string()
                .rfind(fmt::format(".tolvo-part-{}-", ::getpid()), 0),
            0u);
}

TEST(TemporaryOwner, ReadsOnlyNamesOfTemporaries) {
  // Names whose stem or extension holds our prefix or a number are temporaries too, of that
  // process.
  for (const char* target :
       {"a.part", "report.part.xlsx", "x.123-4.part", ".hidden", ".tolvo-part-99-0.x.xlsx"}) {
    const std::string name = file_name::temporary_sibling(target).filename().string();
    EXPECT_EQ(file_name::temporary_owner(name), ::getpid()) << name;
  }
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } cases[] = {
      {".tolvo-part-4321-0.report.xlsx", 4321},
      {".tolvo-part-7-12.inventory.db", 7},
      {".tolvo-part-99-0.x", 99},
      {".tolvo-part-99-0.", 99},
      // SQLite's side files of a temporary database belong to its writer too.
      {".tolvo-part-55-3.backup.db-journal", 55},
      {".tolvo-part-55-3.backup.db-wal", 55},
      // A user's own hidden files that look like what earlier versions wrote: never ours.
      {".report.2023-12.part.xlsx", std::nullopt},
      {".budget.4000000-1.part.db-wal", std::nullopt},
      {".holiday.2023-12.part.jpg", std::nullopt},
      {"tolvo-part-4321-0.report.xlsx", std::nullopt},  // not hidden
      {".tolvo-part-4321.report.xlsx", std::nullopt},   // no counter
      {".tolvo-part-4321-0", std::nullopt},             // nothing after the counter
      {".tolvo-part-4321-0-report.xlsx", std::nullopt},
      {".tolvo-part--0.report.xlsx", std::nullopt},
      {".tolvo-part-43a1-0.report.xlsx", std::nullopt},
      {".tolvo-part-0-0.report.xlsx", std::nullopt},
      {".tolvo-part-99999999999999999999-0.x", std::nullopt},
      {".tolvo-part-1-99999999999999999999999.x", std::nullopt},
      {".TOLVO-PART-1-0.x", std::nullopt},
      {".tolvo-xlsx-1-a1B2c3", std::nullopt},  // a writer's scratch folder
      {".tolvo-part-", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name::temporary_owner(c.name), c.owner) << c.name;
}

TEST(ScratchFolderOwner, ReadsOnlyNamesOfWritersScratchFolders) {
  // What mkdtemp makes of the template: its six X replaced.
  std::string made = file_name::scratch_folder_template(4321);
  EXPECT_EQ(made, ".tolvo-xlsx-4321-XXXXXX");
  made.replace(made.size() - 6, 6, "a1B2c3");
  const struct {
    std::string name;
    std::optional<pid_t> owner;
  } cases[] = {
      {made, 4321},
      {".tolvo-xlsx-7-", 7},
      {".tolvo-xlsx-4321", std::nullopt},  // no dash after the process
      {".tolvo-xlsx--1-a1B2c3", std::nullopt},
      {".tolvo-xlsx-0-a1B2c3", std::nullopt},
      {".tolvo-xlsx-43a1-a1B2c3", std::nullopt},
      {".tolvo-xlsx-99999999999999999999-a1B2c3", std::nullopt},
      {".TOLVO-XLSX-1-a1B2c3", std::nullopt},
      {"tolvo-xlsx-1-a1B2c3", std::nullopt},
      {".tolvo-part-1-0.x", std::nullopt},  // a temporary, not a scratch folder
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name::scratch_folder_owner(c.name), c.owner) << c.name;
  }
}

}  // namespace
}  // namespace tolvo
