// Start-up through tolvo-invoke, as a separate process: data folder choice and failures.
#include <gtest/gtest.h>

#include <fstream>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using testing::invoke;
using testing::run_process;
using testing::TempDir;

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Startup, PlatformInfoThroughInvoke) {
  TempDir tmp;
  auto r = invoke((tmp / "data").string(), "get_platform_info", R"({"x":1})");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"has_camera\":false,\"has_printer\":true,\"is_mobile\":false,\"os\":\"windows\"}\n");
}

TEST(Startup, UnknownCommandIsNotFound) {
  TempDir tmp;
  auto r = invoke((tmp / "data").string(), "Get_settings", "{}");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Command Get_settings not found\n");
}

TEST(Startup, DataFolderThatIsAFileIsFatal) {
  TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  auto r = invoke((tmp / "file").string(), "get_platform_info");
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err.rfind("IO 오류: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(os error "), std::string::npos) << r.err;
}

TEST(Startup, MissingNestedFolderIsCreatedWithoutQrOrUploads) {
  TempDir tmp;
  fs::path dir = tmp / "a" / "b" / "c";
  auto r = invoke(dir.string(), "get_platform_info");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  ASSERT_TRUE(fs::is_directory(dir));
  for (const auto& name : entries(dir)) {
    EXPECT_NE(name, "qr");
    EXPECT_NE(name, "uploads");
  }
}

TEST(Startup, DataFolderKeepsSurroundingBlanks) {
  TempDir tmp;
  fs::path dir = tmp / " spaced ";
  auto r = run_process({TOLVO_INVOKE_PATH, "get_platform_info", "{}"},
                       {{"CORVATILE_DATA_DIR", dir.string()}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_FALSE(fs::exists(tmp / "spaced"));
}

TEST(Startup, WithoutUsableVariableTheFolderBesideTheExecutableIsUsed) {
  TempDir tmp;
  fs::copy_file(TOLVO_INVOKE_PATH, tmp / "tolvo-invoke");
  fs::permissions(tmp / "tolvo-invoke", fs::perms::owner_all);
  auto unset = run_process({(tmp / "tolvo-invoke").string(), "get_platform_info"}, {},
                           {"CORVATILE_DATA_DIR"});
  EXPECT_EQ(unset.exit_status, 0) << unset.err;
  EXPECT_TRUE(fs::is_directory(tmp / "data"));
  fs::remove_all(tmp / "data");
  // Not valid UTF-8: ignored.
  auto invalid = run_process({(tmp / "tolvo-invoke").string(), "get_platform_info"},
                             {{"CORVATILE_DATA_DIR", (tmp / "\xff\xfe").string()}});
  EXPECT_EQ(invalid.exit_status, 0) << invalid.err;
  EXPECT_TRUE(fs::is_directory(tmp / "data"));
  EXPECT_FALSE(fs::exists(tmp / "\xff\xfe"));
}

}  // namespace
}  // namespace tolvo
