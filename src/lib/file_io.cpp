#include "lib/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "lib/file_name.h"

namespace tolvo {

namespace fs = std::filesystem;

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileHandle::close() {
  if (::close(std::exchange(fd_, -1)) != 0) return AppError::io_from_errno(errno);
  return ok_status();
}

Result<FileHandle> open_regular_file(const fs::path& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return AppError::io_from_errno(errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return AppError::io_from_errno(errno);
  if (!S_ISREG(st.st_mode)) return AppError::io("일반 파일이 아닙니다");
  // Reads of a regular file never wait; clear the flag anyway, so that no reader sees EAGAIN.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return AppError::io_from_errno(errno);
  }
  return file;
}

Result<std::string> read_file(const fs::path& path) {
  TOLVO_ASSIGN_OR_RETURN(auto file, open_regular_file(path));
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::io_from_errno(errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::io_from_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

// Flushes the file or folder at `path` to disk, with its permissions set first when asked.
Status sync_path(const fs::path& path, int open_flags, mode_t mode) {
  int fd = ::open(path.c_str(), open_flags | O_CLOEXEC);
  if (fd < 0) return AppError::io_from_errno(errno);
  bool done = (mode == static_cast<mode_t>(-1) || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
  int code = errno;
  ::close(fd);
  if (!done) return AppError::io_from_errno(code);
  return ok_status();
}

// Puts the flushed temporary in place of the target.
Status install(const fs::path& temp, const fs::path& target, bool keep_existing) {
  if (!keep_existing) {
    if (std::rename(temp.c_str(), target.c_str()) != 0) return AppError::io_from_errno(errno);
    return ok_status();
  }
  // link() never replaces: of two first writers, one makes the file and the other keeps it.
  if (::link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST) {
    return AppError::io_from_errno(errno);
  }
  ::unlink(temp.c_str());
  return ok_status();
}

// The file that `target` names once a symbolic link is followed; a link to nothing is replaced
// itself.
fs::path file_behind(fs::path target) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
  fs::path real = fs::canonical(target, ec);
  return ec ? target : real;
}

}  // namespace

PendingFile::PendingFile(fs::path target, ReplaceOptions options)
    : target_(options.follow_link ? file_behind(std::move(target)) : std::move(target)),
      temp_(file_name::temporary_sibling(target_)),
      options_(options) {}

PendingFile::~PendingFile() {
  if (committed_) return;
  std::error_code ignored;
  fs::remove(temp_, ignored);
}

Result<FileHandle> PendingFile::create_temp() const {
  const mode_t mode = options_.mode == static_cast<mode_t>(-1) ? 0644 : options_.mode;
  FileHandle file(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (file.get() < 0) return AppError::io_from_errno(errno);
  return file;
}

Status PendingFile::commit() {
  TOLVO_TRY(sync_path(temp_, O_RDONLY, options_.mode));
  TOLVO_TRY(install(temp_, target_, options_.keep_existing));
  committed_ = true;
  // The rename is only durable once the folder's entry is on disk too.
  return sync_path(folder_of(target_), O_RDONLY | O_DIRECTORY, static_cast<mode_t>(-1));
}

Status replace_file(const fs::path& target, const FileFiller& fill, const ReplaceOptions& options) {
  PendingFile file(target, options);
  TOLVO_TRY(fill(file.temp()));
  return file.commit();
}

Status copy_to_new_file(const fs::path& from, const fs::path& to, mode_t mode) {
  TOLVO_ASSIGN_OR_RETURN(auto in, open_regular_file(from));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) return AppError::io_from_errno(errno);
  std::string buf(1 << 20, '\0');
  Status copied = ok_status();
  for (;;) {
    const ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copied = AppError::io_from_errno(errno);
    if (n <= 0) break;
    copied = write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n)));
    if (!copied.ok()) break;
  }
  if (::close(out) != 0 && copied.ok()) copied = AppError::io_from_errno(errno);
  return copied;
}

Status write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return AppError::io_from_errno(errno);
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written.ok()) written = AppError::io_from_errno(errno);
  return written;
}

bool is_disk_full(const AppError& error) {
  const int code = error.os_code();
  return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

fs::path folder_of(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

namespace {

// True when both paths name one existing file (the same device and inode).
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool is_database_file(const fs::path& path, const fs::path& database) {
  std::error_code ec;
  // Links followed as far as the path exists, so that the name is that of the entry replaced.
  const fs::path name = fs::weakly_canonical(path, ec);
  const bool in_database_folder = !ec && same_file(folder_of(name), folder_of(database));
  const std::string database_name = database.filename().string();
  auto names_it = [&](std::string_view suffix) {
    const std::string beside = std::string(suffix);
    return same_file(path, database.string() + beside) ||
           (in_database_folder && name.filename() == database_name + beside);
  };
  if (names_it("")) return true;
  for (std::string_view side : file_name::kDatabaseSideSuffixes) {
    if (names_it(side)) return true;
  }
  return false;
}

Status write_file_replacing(const fs::path& path, std::string_view bytes,
                            const ReplaceOptions& options) {
  return replace_file(
      path,
      [bytes, &options](const fs::path& temp) -> Status {
        // Created with its final permissions, so a secret is never readable by others.
        return write_new_file(temp, bytes,
                              options.mode == static_cast<mode_t>(-1) ? 0644 : options.mode);
      },
      options);
}

bool process_is_gone(pid_t pid) {
  // kill(pid, 0) fails with ESRCH only when no such process exists; EPERM means it runs.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_stale_temporaries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = file_name::temporary_owner(it->path().filename().string());
    if (!owner || *owner == ::getpid()) continue;
    if (!process_is_gone(*owner)) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

Status create_folders(const fs::path& path) {
  if (path.empty()) return ok_status();
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return AppError::io_from(ec);
  return ok_status();
}

OutputFolder::OutputFolder(fs::path path)
    : path_(std::move(path)), tidied_(std::make_shared<std::once_flag>()) {}

Status OutputFolder::ready() const {
  TOLVO_TRY(create_folders(path_));
  std::call_once(*tidied_, [this] { remove_stale_temporaries(path_); });
  return ok_status();
}

}  // namespace tolvo
