// Where the file dialogs and the print dialog's "Print to File" open. Never in the folder the
// program was started from, which may be any folder (Enter would then save there): in the folder
// that the page's suggested path names, else, for what is saved, the user's documents folder,
// else the home folder.
#pragma once

#include <optional>
#include <string>

namespace tolvo::platform {

// The user's folders as the desktop names them; empty when it names none.
struct UserFolders {
  std::string documents;
  std::string home;
};

// The user's folder to start in: the documents folder when it exists, else the home folder when
// it exists, else none (the dialog's own choice).
std::optional<std::string> user_start_folder(const UserFolders& folders);

struct DialogStart {
  std::optional<std::string> folder;  // none: the dialog's own choice
  std::optional<std::string> name;    // the file name a save dialog offers
};

// A dialog's start from the page's `default_path`: an absolute path opens in its folder, when
// that exists, with its file name; a save dialog offers a bare name (or a relative path, which
// names no folder of the user's) as it stands, in the user's start folder; an open dialog
// without a folder is left to the toolkit, which shows its recent files.
DialogStart dialog_start(const std::optional<std::string>& default_path, bool save,
                         const UserFolders& folders);

}  // namespace tolvo::platform
