// Start-up through tolvo-invoke, as a separate process: data folder choice and failures.
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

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

// What a start leaves in the database file: its journal mode, every table and index with its
// statement, every column, and every row of the program's tables.
std::string database_state(const fs::path& db) {
  auto r = run_process({"/usr/bin/sqlite3", db.string(),
                        "PRAGMA journal_mode;"
                        "SELECT type, name, sql FROM sqlite_master ORDER BY name;"
                        "SELECT m.name, p.* FROM sqlite_master m, pragma_table_info(m.name) p "
                        "WHERE m.type = 'table' ORDER BY m.name, p.cid;"
                        "SELECT * FROM inventory_item; SELECT * FROM inventory_history;"
                        "SELECT key FROM app_settings;"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  return r.out;
}

// What the database file holds before the starts.
struct StartingLayout {
  const char* name;
  const char* sql;  // what the database file holds before the starts; none for a first start
};

void PrintTo(const StartingLayout& layout, std::ostream* out) { *out << layout.name; }

class SimultaneousStarts : public ::testing::TestWithParam<StartingLayout> {
 protected:
  // A data folder holding the starting layout.
  fs::path prepare(const fs::path& folder) const {
    const fs::path data = folder / "data";
    fs::create_directories(data);
    if (GetParam().sql != nullptr) testing::exec_sql(data / "inventory.db", GetParam().sql);
    return data;
  }

  TempDir tmp;
};

// Eight programs started at once on one data folder: a user who double-clicks twice on a first
// start, or a script running beside the window. All of them start, and the database ends as one
// start leaves it: no start added a column that another had just added, or gave up on another's
// lock while switching a new file to WAL.
TEST_P(SimultaneousStarts, AllStartAndLeaveTheLayoutOfOneStart) {
#if defined(__SANITIZE_ADDRESS__)
  // A start costs three times as much there, and the sanitizers look for other faults.
  constexpr int kRounds = 10;
#else
  constexpr int kRounds = 30;
#endif
  constexpr int kPrograms = 8;
  const fs::path single = prepare(tmp / "single");
  ASSERT_EQ(invoke(single.string(), "get_settings").exit_status, 0);
  const std::string expected = database_state(single / "inventory.db");
  ASSERT_NE(expected.find("disposed_at"), std::string::npos) << expected;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const fs::path data = prepare(tmp / ("round" + std::to_string(round)));
    std::vector<testing::ProcessResult> results(kPrograms);
    std::latch ready(kPrograms);
    std::vector<std::thread> starts;
    for (auto& result : results) {
      starts.emplace_back([&] {
        ready.arrive_and_wait();
        result = invoke(data.string(), "get_settings");
      });
    }
    for (auto& t : starts) t.join();
    for (const auto& r : results) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(database_state(data / "inventory.db"), expected);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SimultaneousStarts,
                         ::testing::Values(StartingLayout{"FirstStart", nullptr},
                                           StartingLayout{"OldLayout", testing::kOldLayout}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvo
