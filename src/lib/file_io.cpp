#include "lib/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "lib/file_name.h"

namespace tolvo {

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return AppError::io_from_errno(errno);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return AppError::io_from_errno(code);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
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

}  // namespace

Status write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temp = file_name::temporary_sibling(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return AppError::io_from_errno(errno);
  Status written = write_all(fd, bytes);
  if (::close(fd) != 0 && written.ok()) written = AppError::io_from_errno(errno);
  if (written.ok() && std::rename(temp.c_str(), path.c_str()) != 0) {
    written = AppError::io_from_errno(errno);
  }
  if (!written.ok()) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return written;
}

}  // namespace tolvo
