// The temporary name a file is written under before it is renamed onto its target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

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
  // A short name keeps its whole stem.
  EXPECT_EQ(file_name::temporary_sibling("/f/서식.xlsx").filename().string().rfind(".서식.", 0),
            0u);
}

TEST(TemporaryOwner, ReadsOnlyNamesOfTemporaries) {
  // Names whose stem or extension holds the marker are temporaries too, of that process.
  for (const char* target : {"a.part", "report.part.xlsx", "x.123-4.part", ".hidden"}) {
    const std::string name = file_name::temporary_sibling(target).filename().string();
    EXPECT_EQ(file_name::temporary_owner(name), ::getpid()) << name;
  }
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } cases[] = {
      {".report.4321-0.part.xlsx", 4321},
      {".inventory.7-12.part.db", 7},
      {".x.99-0.part", 99},
      // SQLite's side files of a temporary database belong to its writer too.
      {".backup.55-3.part.db-journal", 55},
      {".backup.55-3.part-wal", 55},
      {".backup.55-3.part.db-shm", 55},
      {"backup.db-journal", std::nullopt},
      {"report.4321-0.part.xlsx", std::nullopt},  // not hidden: a user's own file
      {".report.4321-0.part.tar.gz", std::nullopt},
      {".report.4321.part.xlsx", std::nullopt},  // no counter
      {".report.-0.part.xlsx", std::nullopt},
      {".report.43a1-0.part.xlsx", std::nullopt},
      {".report.0-0.part.xlsx", std::nullopt},
      {".4321-0.part", std::nullopt},  // no stem dot
      {".report.99999999999999999999-0.part", std::nullopt},
      {".part", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name::temporary_owner(c.name), c.owner) << c.name;
}

}  // namespace
}  // namespace tolvo
