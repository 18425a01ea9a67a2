// The names of the data folder and of our temporaries, in one place, and the rules for names that
// come from outside (tokens, prefixes) before they become part of a file name. The data folder:
//
//   inventory.db            the database, with SQLite's -wal, -shm and -journal beside it
//   qr/{token}.png          an item's QR code; qr/{token}_bc.png its Code 128 barcode
//   uploads/{name}          photos, "{token}_{stamp}.{ext}", and sample pictures,
//                           "{token}_dummy{NNNN}.jpg"; an item's stored photo path is
//                           "uploads/{name}"
//
// and, wherever we write a file: ".tolvo-part-{pid}-{n}.{stem}{ext}", the temporary it is
// written under before it is renamed into place (a restore's private copy of its source is one,
// named for "restore-source.db"), and ".tolvo-xlsx-{pid}-XXXXXX/", a workbook writer's scratch
// folder beside its file. The process id in a temporary's name lets a later process tidy what a
// killed one left; the prefix of ours keeps a user's own hidden file (".report.2023-12.part.xlsx")
// from ever being taken for one. The temporaries of earlier versions
// (".{stem}.{pid}-{n}.part{ext}") are not told from such files, so they are left alone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvo::file_name {

inline constexpr std::string_view kDatabase = "inventory.db";
// The side files SQLite keeps beside a database, named by these suffixes: the write-ahead log,
// its shared-memory index and the rollback journal.
inline constexpr std::string_view kWalSuffix = "-wal";
inline constexpr std::string_view kShmSuffix = "-shm";
inline constexpr std::string_view kJournalSuffix = "-journal";
inline constexpr std::string_view kDatabaseSideSuffixes[] = {kWalSuffix, kShmSuffix,
                                                             kJournalSuffix};
inline constexpr std::string_view kCodeImageFolder = "qr";
inline constexpr std::string_view kPhotoFolder = "uploads";

// The code images of the item with `token`; every file of the code-image folder ending in
// kCodeImageExtension is ours.
inline constexpr std::string_view kCodeImageExtension = ".png";
std::string qr_image_name(std::string_view token);
std::string barcode_image_name(std::string_view token);

// A photo of the item with `prefix` (its token), taken at `stamp`, with the extension `ext`.
std::string photo_name(std::string_view prefix, std::string_view stamp, std::string_view ext);
// Sample picture `index` of the item with `prefix`.
std::string sample_picture_name(std::string_view prefix, int index);
// The photo path an item stores for the photo-folder file `name`.
std::string stored_photo_path(std::string_view name);

// What a restore names its private copy of the chosen file after (temporary_sibling of it).
inline constexpr std::string_view kRestoreCopy = "restore-source.db";
// How our temporaries begin, before "{pid}-{n}.".
inline constexpr std::string_view kTemporaryPrefix = ".tolvo-part-";

// True when `name` names one entry of a folder on every platform we meet: no "/" or "\", no
// drive prefix ("C:"), no NUL, and not "." or "..".
bool is_plain(std::string_view name);

// The longest file name the file systems we write to take (ext4 and most others), in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// A fresh name beside `target` (same folder, hidden, unique within this process and across
// processes) to write to and then rename onto `target`, so a failed write leaves no partial file
// under the real name: temporary_name of its file name, this process and the next number.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// The name of the temporary that process `pid` writes, as its `counter`-th, in place of the file
// named `target_name`: kTemporaryPrefix, "{pid}-{counter}.", the stem and the extension. The
// extension is kept for writers that look at it. The name never exceeds kMaxNameBytes: for a long
// name the stem is shortened (at a character boundary), and an extension too long to leave room
// gives way to ".part", so that no tail of the stem passes for one.
std::string temporary_name(std::string_view target_name, pid_t pid, unsigned long long counter);

// The process that made `name` with temporary_sibling, or none when `name` is not such a name.
// Whatever begins so is ours: the side files SQLite keeps beside a temporary database too.
std::optional<pid_t> temporary_owner(std::string_view name);

// How the scratch folders of workbook writers begin, before "{pid}-XXXXXX".
inline constexpr std::string_view kScratchFolderPrefix = ".tolvo-xlsx-";

// The name that process `pid` hands mkdtemp for a workbook writer's scratch folder:
// kScratchFolderPrefix, "{pid}-" and the six X that mkdtemp replaces.
std::string scratch_folder_template(pid_t pid);

// The process that made the scratch folder `name`, or none when `name` is not such a name.
std::optional<pid_t> scratch_folder_owner(std::string_view name);

}  // namespace tolvo::file_name
