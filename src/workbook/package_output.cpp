#include "workbook/package_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <minizip/zip.h>

namespace tolvo::workbook {

namespace {

thread_local PackageOutput* live_output = nullptr;

PackageOutput* output_of(voidpf opaque) { return static_cast<PackageOutput*>(opaque); }

voidpf ZCALLBACK open_package(voidpf opaque, const void* /*filename*/, int /*mode*/) {
  output_of(opaque)->open();
  return opaque;
}

uLong ZCALLBACK read_package(voidpf, voidpf, void*, uLong) {
  return 0;  // a package being made is never read back
}

uLong ZCALLBACK write_package(voidpf opaque, voidpf, const void* bytes, uLong size) {
  output_of(opaque)->write(bytes, size);
  return size;
}

ZPOS64_T ZCALLBACK tell_package(voidpf opaque, voidpf) { return output_of(opaque)->tell(); }

long ZCALLBACK seek_package(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
  if (origin != ZLIB_FILEFUNC_SEEK_SET && origin != ZLIB_FILEFUNC_SEEK_CUR &&
      origin != ZLIB_FILEFUNC_SEEK_END) {
    return -1;
  }
  output_of(opaque)->seek(static_cast<std::int64_t>(offset), origin);
  return 0;
}

int ZCALLBACK close_package(voidpf, voidpf) { return 0; }

int ZCALLBACK package_error(voidpf, voidpf) { return 0; }

}  // namespace

PackageOutput::PackageOutput(int fd) : fd_(fd), outer_(live_output) { live_output = this; }

PackageOutput::~PackageOutput() { live_output = outer_; }

PackageOutput* PackageOutput::current() { return live_output; }

void PackageOutput::fail(int error) { error_ = error != 0 ? error : EIO; }

void PackageOutput::write(const void* bytes, std::uint64_t size) {
  const std::uint64_t at = position_;
  position_ += size;
  end_ = std::max(end_, position_);
  // Once a write failed the package is lost; the rest is only counted, so that minizip's
  // offsets stay what it expects and the library runs to its end.
  if (error_ != 0) return;
  if (fd_position_ != at) {
    if (::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) return fail(errno);
    fd_position_ = at;
  }
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    p += n;
    size -= static_cast<std::uint64_t>(n);
    fd_position_ += static_cast<std::uint64_t>(n);
  }
}

void PackageOutput::seek(std::int64_t offset, int origin) {
  const std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                             : origin == ZLIB_FILEFUNC_SEEK_CUR ? position_
                                                                : end_;
  position_ = base + static_cast<std::uint64_t>(offset);
}

}  // namespace tolvo::workbook

// The one definition of minizip's zipOpen in this program, which libxlsxwriter binds to (see
// the header); without a live PackageOutput it is minizip's own: zipOpen2_64 without file
// functions is what minizip's zipOpen calls.
extern "C" zipFile ZEXPORT zipOpen(const char* pathname, int append) {
  tolvo::workbook::PackageOutput* output = tolvo::workbook::PackageOutput::current();
  if (output == nullptr || append != APPEND_STATUS_CREATE) {
    return zipOpen2_64(pathname, append, nullptr, nullptr);
  }
  zlib_filefunc64_def functions{};
  functions.zopen64_file = tolvo::workbook::open_package;
  functions.zread_file = tolvo::workbook::read_package;
  functions.zwrite_file = tolvo::workbook::write_package;
  functions.ztell64_file = tolvo::workbook::tell_package;
  functions.zseek64_file = tolvo::workbook::seek_package;
  functions.zclose_file = tolvo::workbook::close_package;
  functions.zerror_file = tolvo::workbook::package_error;
  functions.opaque = output;
  return zipOpen2_64(pathname, append, nullptr, &functions);
}
