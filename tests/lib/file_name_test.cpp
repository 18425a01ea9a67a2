// The temporary name a file is written under before it is renamed onto its target.
#include <gtest/gtest.h>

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
  }
  // A short name keeps its whole stem.
  EXPECT_EQ(file_name::temporary_sibling("/f/서식.xlsx").filename().string().rfind(".서식.", 0),
            0u);
}

}  // namespace
}  // namespace tolvo
