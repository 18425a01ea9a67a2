// The source folders form layers: a file includes only headers of its own folder or of a folder
// below it, so no two folders include each other and the ground floor (src/lib) knows nothing of
// the stores, services, commands or the window. The order is the one the README gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first. A folder not named here fails the test, so a new one has to be placed.
const std::vector<std::string> kLayers = {
    "lib",    "json", "context",  "workbook", "dispatch", "platform",
    "domain", "db",   "services", "commands", "app",      "gui",
    "",  // src/ itself: the two entry points
};

// The layer of a path relative to src/: the longest layer folder that contains it.
int layer_of(const std::string& rel) {
  int best = -1;
  std::size_t best_len = 0;
  const std::string dir = fs::path(rel).parent_path().generic_string();
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    const std::string& folder = kLayers[i];
    bool inside = folder.empty() ? dir.empty() : dir == folder || dir.rfind(folder + "/", 0) == 0;
    if (inside && (best < 0 || folder.size() > best_len)) {
      best = static_cast<int>(i);
      best_len = folder.size();
    }
  }
  return best;
}

TEST(Layering, EverySourceIncludesOnlyItsOwnFolderOrBelow) {
  const fs::path src = fs::path(TOLVO_SOURCE_DIR) / "src";
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> faults;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    ++files;
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    const int own = layer_of(rel);
    if (own < 0) {
      faults.push_back(rel + ": its folder has no place in the layer order");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string target = m[1];
      if (!fs::exists(src / target)) continue;  // generated or not one of ours
      const int theirs = layer_of(target);
      const bool same_folder =
          fs::path(rel).parent_path() == fs::path(target).parent_path() || theirs == own;
      if (theirs > own || (theirs == own && !same_folder)) {
        faults.push_back(rel + " includes " + target);
      }
    }
  }
  EXPECT_GT(files, 50u);
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += "\n  " + f;
    return all;
  }();
}

TEST(Layering, LayerOfPlacesSubfoldersWithTheirParent) {
  EXPECT_EQ(layer_of("db/repositories/inventory_repo.h"), layer_of("db/pool.h"));
  EXPECT_GT(layer_of("gui/gtk_host.cpp"), layer_of("app/startup.cpp"));
  EXPECT_LT(layer_of("platform/printers.h"), layer_of("domain/settings.h"));
  EXPECT_LT(layer_of("workbook/xlsx_writer.h"), layer_of("domain/inventory.h"));
  EXPECT_EQ(layer_of("main.cpp"), static_cast<int>(kLayers.size()) - 1);
  EXPECT_EQ(layer_of("nowhere/x.h"), -1);
}

}  // namespace
