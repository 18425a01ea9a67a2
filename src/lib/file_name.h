// Rules for names that come from outside (tokens, prefixes) before they become part of a file
// name, and the temporary name a file is written under before it is renamed into place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvo::file_name {

// True when `name` names one entry of a folder on every platform we meet: no "/" or "\", no
// drive prefix ("C:"), no NUL, and not "." or "..".
bool is_plain(std::string_view name);

// The longest file name the file systems we write to take (ext4 and most others), in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// A fresh name beside `target` (same folder, hidden, unique within this process and across
// processes) to write to and then rename onto `target`, so a failed write leaves no partial file
// under the real name. The extension of `target` is kept for writers that look at it. The name
// never exceeds kMaxNameBytes: for a long target the stem is shortened (at a character
// boundary), and an extension too long to leave room is dropped.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// The process that made `name` with temporary_sibling, or none when `name` is not such a name.
// The side files SQLite keeps beside such a name ("-journal", "-wal", "-shm") are its too.
std::optional<pid_t> temporary_owner(std::string_view name);

}  // namespace tolvo::file_name
