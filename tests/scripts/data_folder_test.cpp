// scripts/data-folder, the step of scripts/run that chooses the user's own data folder and moves
// an inventory there from the build output once: run on temporary folders, with HOME and
// XDG_DATA_HOME inside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::run_process;
using testing::TempDir;

using Tree = std::map<std::string, std::string>;

// An inventory as the program leaves it: the database with its WAL, a code image and a photo.
const Tree kInventory = {{"inventory.db", "SQLite format 3"},
                         {"inventory.db-wal", "wal"},
                         {"qr/0123456789abcdef.png", "png"},
                         {"uploads/0123456789abcdef_20240101000000000.jpg", "jpeg"}};
// Another inventory, already in the new folder.
const Tree kOtherInventory = {{"inventory.db", "SQLite format 3, the newer one"}};

void write_tree(const fs::path& root, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << content;
  }
}

// Every regular file under `root` with its content; empty when `root` is missing.
Tree tree_of(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ostringstream content;
    content << std::ifstream(entry.path()).rdbuf();
    tree[fs::relative(entry.path(), root).string()] = content.str();
  }
  return tree;
}

class DataFolder : public ::testing::Test {
 protected:
  TempDir tmp_;
  const fs::path home_ = tmp_ / "home";
  const fs::path xdg_ = tmp_ / "xdg";
  const fs::path old_ = tmp_ / "out" / "bin" / "data";

  // The script's run on the build output's folder, with XDG_DATA_HOME set to `xdg`, or unset
  // when it is empty; in the temporary folder, so a relative XDG_DATA_HOME would land there.
  ProcessResult run(const std::string& xdg, std::map<std::string, std::string> env = {}) {
    env["HOME"] = home_.string();
    std::vector<std::string> unset;
    if (xdg.empty()) {
      unset.push_back("XDG_DATA_HOME");
    } else {
      env["XDG_DATA_HOME"] = xdg;
    }
    return run_process({TOLVO_SOURCE_DIR "/scripts/data-folder", old_.string()}, env, unset,
                       {.cwd = tmp_.path().string(), .kill_after = std::nullopt});
  }
};

enum class Before { Missing, Empty, Inventory };

struct MoveCase {
  const char* name;
  Before old_folder;
  Before new_folder;
  const char* xdg;  // XDG_DATA_HOME relative to the temporary folder; unset when null
  bool by_copy;     // the copying road of a move across file systems
  bool moved;
};

const MoveCase kMoveCases[] = {
    {"new folder missing", Before::Inventory, Before::Missing, "xdg", false, true},
    {"new folder empty", Before::Inventory, Before::Empty, "xdg", false, true},
    {"new folder holding an inventory", Before::Inventory, Before::Inventory, "xdg", false, false},
    {"old folder missing", Before::Missing, Before::Missing, "xdg", false, false},
    {"old folder empty", Before::Empty, Before::Missing, "xdg", false, false},
    {"XDG_DATA_HOME unset", Before::Inventory, Before::Missing, nullptr, false, true},
    {"XDG_DATA_HOME relative, so unused", Before::Inventory, Before::Missing, "relative", false,
     true},
    {"copied, new folder missing", Before::Inventory, Before::Missing, "xdg", true, true},
    {"copied, new folder empty", Before::Inventory, Before::Empty, "xdg", true, true},
    {"copied, new folder holding an inventory", Before::Inventory, Before::Inventory, "xdg", true,
     false},
};

TEST_F(DataFolder, MovesAnInventoryOnceAndNeverOverAnother) {
  for (const MoveCase& c : kMoveCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    fs::remove_all(xdg_);
    fs::remove_all(tmp_ / "relative");
    fs::remove_all(tmp_ / "out");
    const bool absolute_xdg = c.xdg != nullptr && std::string(c.xdg) == "xdg";
    const fs::path app = (absolute_xdg ? xdg_ : home_ / ".local" / "share") / "tolvo-qrcode";
    const fs::path wanted = app / "data";
    if (c.old_folder != Before::Missing) fs::create_directories(old_);
    if (c.old_folder == Before::Inventory) write_tree(old_, kInventory);
    if (c.new_folder != Before::Missing) fs::create_directories(wanted);
    if (c.new_folder == Before::Inventory) write_tree(wanted, kOtherInventory);
    const Tree old_before = tree_of(old_);
    const Tree new_before = tree_of(wanted);

    std::map<std::string, std::string> env;
    if (c.by_copy) env["TOLVO_MOVE_BY_COPY"] = "1";
    const std::string xdg = c.xdg == nullptr ? "" : absolute_xdg ? xdg_.string() : c.xdg;
    ProcessResult r = run(xdg, env);

    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, wanted.string() + "\n");
    if (c.moved) {
      EXPECT_EQ(tree_of(wanted), kInventory);
      EXPECT_FALSE(fs::exists(old_));
      EXPECT_NE(r.err.find("moved the inventory from " + old_.string() + " to " + wanted.string()),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(tree_of(old_), old_before);
      EXPECT_EQ(tree_of(wanted), new_before);
    }
    if (c.old_folder == Before::Inventory && !c.moved) {
      EXPECT_NE(r.err.find(old_.string() + " holds an inventory too, which stays there"),
                std::string::npos)
          << r.err;
    }
    if (c.old_folder != Before::Inventory) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists(app / ".data.moving"));
    EXPECT_FALSE(fs::exists(tmp_ / "relative"));
  }
}

// A copy cut short (the machine went down during it) left part of the inventory in the hidden
// folder; the old folder is still whole, and the next run copies it again, whole.
TEST_F(DataFolder, AMoveCutShortIsDoneAgainFromTheWholeOldFolder) {
  write_tree(old_, kInventory);
  const fs::path app = xdg_ / "tolvo-qrcode";
  write_tree(app / ".data.moving", {{"inventory.db", "SQLite"}, {"stale.txt", "cut short"}});

  ProcessResult r = run(xdg_.string(), {{"TOLVO_MOVE_BY_COPY", "1"}});

  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(tree_of(app / "data"), kInventory);
  EXPECT_FALSE(fs::exists(app / ".data.moving"));
  EXPECT_FALSE(fs::exists(old_));
}

// An inventory that a running program has open is neither renamed under it nor copied while it
// writes: the run stops and says why, and both folders stay as they were.
TEST_F(DataFolder, AnInventoryInUseIsNotMoved) {
  write_tree(old_, kInventory);
  // Not handed to the script, as a running program's is not: its processes and find would hold
  // it too, and one of them may come first in /proc.
  const int open_database = ::open((old_ / "inventory.db").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(open_database, 0);

  ProcessResult r = run(xdg_.string());

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("is open in process " + std::to_string(getpid())), std::string::npos)
      << r.err;
  EXPECT_EQ(tree_of(old_), kInventory);
  EXPECT_FALSE(fs::exists(xdg_ / "tolvo-qrcode" / "data"));
  ::close(open_database);
}

// The folder lies beside the key file that the program makes for the same user, and the folder
// that holds both is the user's alone, as the program makes it.
TEST_F(DataFolder, LiesBesideTheProgramsKeyFile) {
  for (bool xdg_set : {true, false}) {
    SCOPED_TRACE(xdg_set ? "XDG_DATA_HOME set" : "XDG_DATA_HOME unset");
    fs::remove_all(home_);
    fs::remove_all(xdg_);
    const std::string xdg = xdg_set ? xdg_.string() : "";
    ProcessResult chosen = run(xdg);
    ASSERT_EQ(chosen.exit_status, 0) << chosen.err;
    const fs::path data(chosen.out.substr(0, chosen.out.size() - 1));
    struct stat st {};
    ASSERT_EQ(stat(data.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::map<std::string, std::string> env = {{"CORVATILE_DATA_DIR", data.string()},
                                              {"HOME", home_.string()}};
    std::vector<std::string> unset;
    if (xdg_set) {
      env["XDG_DATA_HOME"] = xdg;
    } else {
      unset.push_back("XDG_DATA_HOME");
    }
    ProcessResult saved = run_process(
        {TOLVO_INVOKE_PATH, "update_settings", R"({"patch":{"sync_api_key":"secret"}})"}, env,
        unset);
    ASSERT_EQ(saved.exit_status, 0) << saved.err;
    EXPECT_TRUE(fs::is_regular_file(data.parent_path() / "settings.key"));
    EXPECT_TRUE(fs::exists(data / "inventory.db"));
  }
}

}  // namespace
}  // namespace tolvo
