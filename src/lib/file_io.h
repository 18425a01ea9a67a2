// Whole-file reads and writes for the data folder's files (photos, code images). A write goes to
// a temporary name beside the target and is renamed into place, so a reader never sees a partial
// file and a failed write leaves the earlier file as it was. Callable from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvo {

// The file's bytes. Errors: Io with the system's text ("{message} (os error {code})").
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` whole with `bytes`. Errors: Io with the system's text; the temporary file is
// removed again.
Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tolvo
