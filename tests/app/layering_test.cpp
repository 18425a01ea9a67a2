// The source folders form layers: a file includes only headers of its own folder or of a folder
// below it, so no two folders include each other and the ground floor (src/lib) knows nothing of
// the stores, services, commands or the window. The order is the one the README gives.
//
// The namespaces follow the folders: a folder's code is in tolvo::<folder> (db/repositories in
// tolvo::db), but for the vocabulary every layer speaks, src/lib and src/domain, which are in
// tolvo itself. A namespace nested in the folder's is named for its file, or is `detail`, or is one
// of the formats the workbook folder speaks. Another folder's namespace may be opened only to
// declare its classes ahead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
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

// The namespace a file of `rel` (relative to src/) declares its code in; empty for the entry
// points, which may stay global.
std::string folder_namespace(const std::string& rel) {
  const std::string dir = fs::path(rel).parent_path().generic_string();
  if (dir.empty()) return "";
  const std::string top = dir.substr(0, dir.find('/'));
  return top == "lib" || top == "domain" ? "tolvo" : "tolvo::" + top;
}

// The folder namespace that `full` lies in: tolvo::<folder>, or tolvo itself.
std::string owner_of(const std::string& full) {
  for (const std::string& folder : kLayers) {
    if (folder.empty() || folder == "lib" || folder == "domain") continue;
    const std::string ns = "tolvo::" + folder;
    if (full == ns || full.rfind(ns + "::", 0) == 0) return ns;
  }
  return full.rfind("tolvo", 0) == 0 ? "tolvo" : full;
}

// The faults of one file's namespace blocks. Blocks open with `namespace NAME {` and close with
// `}  // namespace NAME` (or a bare `}` after a few declarations), both at the start of a line, as
// the formatter writes them.
std::vector<std::string> namespace_faults(const std::string& rel, const std::string& text) {
  static const std::set<std::string> kWorkbookFormats = {"xlsx", "biff", "cfb", "crypto", "xml_ns"};
  const std::regex opener(R"(^namespace ([A-Za-z_:0-9]*) ?\{\s*$)");
  const std::regex closer(R"(^\}  // namespace)");
  const std::regex ahead(R"(^\s*(class|struct) \w+;\s*$)");
  const std::string own = folder_namespace(rel);
  const std::string stem = fs::path(rel).stem().string();
  const bool workbook = rel.rfind("workbook/", 0) == 0;

  struct Block {
    std::string name;  // the full name; "" inside an anonymous namespace
    bool foreign;      // another folder's, opened to declare ahead
  };
  std::vector<Block> open;
  std::vector<std::string> faults;
  std::istringstream in(text);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, opener)) {
      const std::string name = m[1];
      if (name.empty() || name == "fs" || (!open.empty() && open.back().name.empty())) {
        open.push_back({"", false});  // anonymous, or anything inside it
        continue;
      }
      const std::string outer = open.empty() ? "" : open.back().name;
      const std::string full = outer.empty() ? name : outer + "::" + name;
      const std::string owner = owner_of(full);
      bool fine = owner == own && full == own;
      if (owner == own && full != own) {
        // Nested in the folder's: the first step below it names the file, or is allowed.
        const std::string rest = full.substr(own.size() + 2);
        const std::string first = rest.substr(0, rest.find("::"));
        fine = first == stem || first == "detail" || (workbook && kWorkbookFormats.count(first));
      }
      if (!fine && owner != own && open.empty() && !own.empty()) {
        open.push_back({full, true});  // another folder's: declarations ahead only
        continue;
      }
      if (!fine && !own.empty()) {
        faults.push_back(rel + ": namespace " + full + " is named for neither " + own +
                         " nor the file");
      }
      open.push_back({full, false});
    } else if (std::regex_search(line, closer) ||
               (line == "}" && !open.empty() && open.back().foreign)) {
      if (!open.empty()) open.pop_back();
    } else if (!open.empty() && open.back().foreign && !line.empty() &&
               !std::regex_match(line, ahead)) {
      faults.push_back(rel + ": namespace " + open.back().name + " is not " + own +
                       ", yet holds more than declarations ahead: " + line);
      open.back().foreign = false;  // one report per block
    }
  }
  return faults;
}

TEST(Layering, EveryNamespaceFollowsItsFolder) {
  const fs::path src = fs::path(TOLVO_SOURCE_DIR) / "src";
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const auto found =
        namespace_faults(fs::relative(entry.path(), src).generic_string(), text.str());
    faults.insert(faults.end(), found.begin(), found.end());
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += "\n  " + f;
    return all;
  }();
}

TEST(Layering, NamespaceFaultsNameTheBlocksThatStray) {
  struct Case {
    const char* rel;
    const char* text;
    std::size_t faults;
  };
  const Case cases[] = {
      {"db/repositories/a_repo.h", "namespace tolvo::db {\n}  // namespace tolvo::db\n", 0},
      {"db/repositories/a_repo.h", "namespace tolvo {\nclass A {};\n}  // namespace tolvo\n", 1},
      {"lib/text.h", "namespace tolvo::text {\n}  // namespace tolvo::text\n", 0},
      {"lib/text.h", "namespace tolvo::words {\n}  // namespace tolvo::words\n", 1},
      {"services/code128.cpp",
       "namespace tolvo::services::code128 {\nnamespace {\nnamespace x {\n}  // namespace x\n"
       "}  // namespace\n}  // namespace tolvo::services::code128\n",
       0},
      {"commands/label_layout.h", "namespace tolvo::commands::label_cmd {\n}  // namespace\n", 1},
      {"workbook/xlsx_reader.h",
       "namespace tolvo::workbook {\nnamespace xlsx {\n}  // namespace xlsx\n}  // namespace\n", 0},
      {"platform/host.h", "namespace tolvo::dispatch {\nclass Dispatcher;\n}  // namespace\n", 0},
      {"platform/host.h", "namespace tolvo::dispatch {\nint x;\n}  // namespace\n", 1},
      {"main.cpp", "namespace {\n}  // namespace\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namespace_faults(c.rel, c.text).size(), c.faults) << c.rel << "\n" << c.text;
  }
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
