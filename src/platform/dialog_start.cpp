/*
 * Picks a dialog's start folder and offered file name from the page's suggested path and the
 * user's folders, checking on disk that each folder exists.
 */
#include "platform/dialog_start.h"

#include <filesystem>
#include <system_error>

namespace tolvo::platform {

namespace {

bool is_folder(const std::string& path) {
  std::error_code ec;
  // is_directory reports its errors through ec, and these count as no folder, so the check never
  // throws.
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::optional<std::string> user_start_folder(const UserFolders& folders) {
  if (is_folder(folders.documents)) return folders.documents;
  if (is_folder(folders.home)) return folders.home;
  return std::nullopt;
}

DialogStart dialog_start(const std::optional<std::string>& default_path, bool save,
                         const UserFolders& folders) {
  DialogStart start;
  if (default_path && !default_path->empty()) {
    std::filesystem::path suggested(*default_path);
    if (suggested.is_absolute()) {
      std::string parent = suggested.parent_path().string();
      // For /tmp/a.png with /tmp present, the folder is /tmp and a save offers a.png; for
      // /gone/a.png, the dialog falls back to documents or home.
      start.folder = is_folder(parent) ? std::optional(parent) : user_start_folder(folders);
      if (save && suggested.has_filename()) start.name = suggested.filename().string();
      return start;
    }
    // A relative default such as sub/a.png is offered whole as the name.
    if (save) start.name = *default_path;
  }
  // An open dialog keeps the toolkit's own start, its recent files, which is no folder of the
  // program's.
  if (save) start.folder = user_start_folder(folders);
  return start;
}

}  // namespace tolvo::platform
