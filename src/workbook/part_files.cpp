#include "workbook/part_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include <xlsxwriter/utility.h>

namespace tolvo::workbook {

// One part the library has open: a file already removed from the folder, or none when it could
// not be made.
struct PartFiles::Part {
  int fd = -1;
  PartFiles* owner = nullptr;  // none once the save is over (a part the library never closed)
  bool lost = false;           // the part is not whole: what else it is given is dropped
};

namespace {

using Part = PartFiles::Part;

thread_local PartFiles* live_parts = nullptr;

void lose(Part* part, int error) {
  part->lost = true;
  if (part->owner != nullptr) part->owner->fail(error);
}

// Every write is taken, as far as stdio and the library know: a part that could not be written
// whole is the caller's to report.
ssize_t write_part(void* cookie, const char* bytes, std::size_t size) {
  auto* part = static_cast<Part*>(cookie);
  std::size_t left = size;
  while (left > 0 && !part->lost) {
    const ssize_t n = ::write(part->fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lose(part, n < 0 ? errno : EIO);
      break;
    }
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

// A read that fails ends the part, quietly, as its end would.
ssize_t read_part(void* cookie, char* out, std::size_t size) {
  auto* part = static_cast<Part*>(cookie);
  if (part->fd < 0) return 0;
  for (;;) {
    const ssize_t n = ::read(part->fd, out, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    lose(part, errno);
    return 0;
  }
}

int seek_part(void* cookie, off64_t* offset, int whence) {
  auto* part = static_cast<Part*>(cookie);
  if (part->fd < 0) {
    *offset = 0;
    return 0;
  }
  const off_t at = ::lseek(part->fd, static_cast<off_t>(*offset), whence);
  if (at < 0) {
    lose(part, errno);
    return -1;
  }
  *offset = at;
  return 0;
}

int close_part(void* cookie) {
  auto* part = static_cast<Part*>(cookie);
  if (part->owner != nullptr) part->owner->closed(part);
  if (part->fd >= 0) ::close(part->fd);
  delete part;
  return 0;
}

}  // namespace

PartFiles::PartFiles(std::filesystem::path folder)
    : folder_(std::move(folder)), outer_(live_parts) {
  live_parts = this;
}

PartFiles::~PartFiles() {
  // A part the library left open on a failure of its own is closed by no one but the process's
  // exit, which must not reach this.
  for (Part* part : open_) part->owner = nullptr;
  live_parts = outer_;
}

PartFiles* PartFiles::current() { return live_parts; }

void PartFiles::fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

void PartFiles::closed(Part* part) {
  if (auto it = std::find(open_.begin(), open_.end(), part); it != open_.end()) open_.erase(it);
}

std::FILE* PartFiles::open_part() {
  auto part = std::make_unique<Part>();
  part->owner = this;
  std::string name = (folder_ / "part-XXXXXX").string();
  part->fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (part->fd < 0) {
    lose(part.get(), errno);
  } else {
    // Gone from the folder at once: its room is given back when the library closes it, or when
    // the process ends, however it ends.
    ::unlink(name.c_str());
  }
  const cookie_io_functions_t io{read_part, write_part, seek_part, close_part};
  std::FILE* stream = ::fopencookie(part.get(), "w+", io);
  if (stream == nullptr) {
    if (part->fd >= 0) ::close(part->fd);
    fail(errno);
    return nullptr;
  }
  ++made_;
  open_.push_back(part.release());
  return stream;
}

}  // namespace tolvo::workbook

// The library's own, which lxw_tmpfile calls without a live PartFiles (its header declares it
// for C alone).
extern "C" FILE* tmpfileplus(const char* dir, const char* prefix, char** pathname, int keep);

// The one definition of libxlsxwriter's lxw_tmpfile in this program, which the library binds to
// (see the header); without a live PartFiles it is the library's own: a part file in `tmpdir`,
// else in $TMPDIR, else in /tmp.
extern "C" FILE* lxw_tmpfile(char* tmpdir) {
  if (tolvo::workbook::PartFiles* parts = tolvo::workbook::PartFiles::current()) {
    return parts->open_part();
  }
  return tmpfileplus(tmpdir, nullptr, nullptr, 0);
}
