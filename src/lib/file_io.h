// Whole-file reads, and the one way this program replaces a file: photos, code images,
// workbooks, backups and the settings key all go through replace_file, so that a reader never
// sees a partial file, a failed or killed write leaves the earlier file as it was, and a
// finished write survives a power cut (the file and then its folder are flushed to disk).
// Callable from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "lib/result.h"

namespace tolvo {

// A file descriptor that closes itself.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~FileHandle();
  int get() const { return fd_; }
  // Closes it now, for a writer that must know whether the close failed. Errors: Io.
  Status close();

 private:
  int fd_ = -1;
};

// Opens a file to read it whole. Anything but a regular file is refused with "일반 파일이
// 아닙니다": opening a FIFO waits for a writer, and a device may never end. The open does not
// wait, and the check is made on the opened descriptor, so the path cannot be swapped for a
// FIFO in between. Errors: Io with the system's text, or with that message.
Result<FileHandle> open_regular_file(const std::filesystem::path& path);

// The file's bytes, opened as open_regular_file opens it. Errors: Io with the system's text
// ("{message} (os error {code})").
Result<std::string> read_file(const std::filesystem::path& path);

// Creates the file `to`, which must not exist yet, with the permission bits `mode` and the
// content of the regular file `from`, read and written a piece at a time. Errors: Io with the
// system's text, a full disk's own among them (std::filesystem::copy_file reports that as an
// "Input/output error"); a file that could be created but not written stays, part-written.
Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                        mode_t mode);

// Creates the file `path`, which must not exist yet, with the permission bits `mode` and the
// content `bytes`. Errors: Io; a file that could be created but not written stays, part-written.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes,
                      mode_t mode = 0644);

// True when `error` was reported with the system's code for a disk without room for what was
// written: no space left (ENOSPC), the user's quota used up (EDQUOT), or a file larger than the
// file system or this process may make (EFBIG; a FAT disk stops at 4 GiB, and a write past a
// file-size limit fails so). Told by the code alone, of whichever layer kept it.
bool is_disk_full(const AppError& error);

// The folder that holds `file`: its parent, or "." for a bare file name.
std::filesystem::path folder_of(const std::filesystem::path& file);

// True when `path` names the database file `database` or one of the side files SQLite keeps
// beside it, which the program holds open: replacing one, or even opening and closing it outside
// SQLite (which drops this process's locks on it), would break the live data. Files are told by
// identity, not by name, so that another path to them (a link, a bind mount of the data folder)
// is no way round; a side file that does not exist yet (a -journal) is told by its name in the
// database's folder.
bool is_database_file(const std::filesystem::path& path, const std::filesystem::path& database);

// Writes the new content of a file into `temp`, a path in the target's folder that does not
// exist yet; it may create the file any way it likes (a library's own save included).
using FileFiller = std::function<Status(const std::filesystem::path& temp)>;

struct ReplaceOptions {
  // Permission bits for the new file; negative keeps what the filler created it with.
  mode_t mode = static_cast<mode_t>(-1);
  // The target is made only when it does not exist yet: when another writer got there first,
  // its file stands and the call still succeeds (the settings key is made once, never replaced).
  bool keep_existing = false;
  // For a file the operator chose: a target that is a symbolic link stands for the file it
  // names, which is replaced, and the link stays. Without it a link is replaced itself, so a
  // link planted in the data folder never sends a write elsewhere.
  bool follow_link = false;
};

// A file being written in place of `target`: the content goes to temp(), a fresh path in the
// target's folder, and commit() flushes it, renames it over the target and flushes the folder.
// Until then the target is as it was; a PendingFile dropped without a successful commit removes
// its temporary. For writers that must name their file up front (a library's own save).
// With follow_link, target() is the file that a linked target names.
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path target, ReplaceOptions options = {});
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp() const { return temp_; }
  // Creates the temporary, empty and open for writing, for a writer that writes through a
  // descriptor of its own. Errors: Io.
  Result<FileHandle> create_temp() const;
  // Errors: Io with the system's text; the temporary is removed and the target stays as it was
  // (but for a failure to flush the folder, which comes after the rename).
  Status commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  ReplaceOptions options_;
  bool committed_ = false;
};

// Fills a PendingFile of `target` with `fill` and commits it. A filler's own error is returned
// as it is, and the temporary is removed.
Status replace_file(const std::filesystem::path& target, const FileFiller& fill,
                    const ReplaceOptions& options = {});

// Replaces `path` whole with `bytes` through replace_file.
Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes,
                            const ReplaceOptions& options = {});

// True when no process with this id runs any more, so what it left behind is nobody's.
bool process_is_gone(pid_t pid);

// Removes the temporaries that replace_file left in `folder` when its process was killed
// mid-write (the process named in the temporary's name no longer runs). Everything else in the
// folder, the temporaries of writes still under way included, stays. Errors are ignored: a
// leftover is untidy, never harmful.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Creates the folder `path` with any missing parents; one that exists already is no error, and
// an empty path (the working folder) makes nothing. Errors: Io with the system's text.
Status create_folders(const std::filesystem::path& path);

// A folder of the data folder that this program writes its files into through replace_file (the
// photos, the code images): made at the first write, not before, and tidied of the temporaries
// that killed writes left in it once per process, at that first write (a folder that holds a
// file an item takes a noticeable while to look through). Copies share the one tidying.
// Callable from any thread.
class OutputFolder {
 public:
  explicit OutputFolder(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // Creates the folder with its parents, and tidies it at the first call. Errors: Io, of the
  // creation.
  Status ready() const;

 private:
  std::filesystem::path path_;
  std::shared_ptr<std::once_flag> tidied_;
};

}  // namespace tolvo
