// A folder on a disk that is full, for the tests of writing to one: loaded with LD_PRELOAD into
// tolvo-invoke, it lets at most TOLVO_FULL_DISK_FREE bytes in all reach the regular files under the
// folder TOLVO_FULL_DISK_FOLDER (an absolute path without symbolic links); a write beyond that
// fails with the error TOLVO_FULL_DISK_ERRNO (a number, ENOSPC when unset), after writing what
// still fits, as a disk with that much room left does. Every other file is written as usual.
//
// write() covers the program's own writes; fwrite() those of libraries writing through stdio
// (minizip), whose buffered bytes still reach the file when it is closed: only the error counts;
// pwrite() and pwrite64() those of SQLite (each counted as new room, a page written again too);
// sendfile() and writev() the copies of std::filesystem::copy_file and of C++ file streams.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_llong written_bytes;

// The next definition of `name` after this library's (libc's, or a sanitizer's wrapper of it).
// ISO C has no conversion from the object pointer dlsym gives to a function pointer; a copy is.
#define NEXT_DEFINITION(name, pointer)        \
  do {                                        \
    void* found = dlsym(RTLD_NEXT, name);     \
    memcpy(&(pointer), &found, sizeof found); \
  } while (0)

static int in_full_folder(int fd) {
  const char* folder = getenv("TOLVO_FULL_DISK_FOLDER");
  if (folder == NULL || *folder == '\0') return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  size_t length = strlen(folder);
  return strncmp(path, folder, length) == 0 && path[length] == '/';
}

static long long env_number(const char* name, long long fallback) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? atoll(text) : fallback;
}

// How many of `wanted` bytes still fit, counted as written; 0 with errno set when none does.
static size_t take_room(size_t wanted) {
  const long long room = env_number("TOLVO_FULL_DISK_FREE", 0) - atomic_load(&written_bytes);
  if (room <= 0) {
    errno = (int)env_number("TOLVO_FULL_DISK_ERRNO", ENOSPC);
    return 0;
  }
  const size_t granted = (long long)wanted > room ? (size_t)room : wanted;
  atomic_fetch_add(&written_bytes, (long long)granted);
  return granted;
}

// How many of the `count` bytes of a write to `fd` may go: all of them to another file, what still
// fits to a file in the full folder (0, with errno set, when nothing does).
static size_t room_for(int fd, size_t count) {
  return count == 0 || !in_full_folder(fd) ? count : take_room(count);
}

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real_write)(int, const void*, size_t);
  if (real_write == NULL) NEXT_DEFINITION("write", real_write);
  const size_t granted = room_for(fd, count);
  return granted == 0 && count > 0 ? -1 : real_write(fd, buf, granted);
}

size_t fwrite(const void* ptr, size_t size, size_t count, FILE* stream) {
  static size_t (*real_fwrite)(const void*, size_t, size_t, FILE*);
  if (real_fwrite == NULL) NEXT_DEFINITION("fwrite", real_fwrite);
  if (size == 0 || count == 0 || !in_full_folder(fileno(stream))) {
    return real_fwrite(ptr, size, count, stream);
  }
  const size_t granted = take_room(size * count) / size;
  if (granted == 0) return 0;
  return real_fwrite(ptr, size, granted, stream);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
  if (real_pwrite == NULL) NEXT_DEFINITION("pwrite", real_pwrite);
  const size_t granted = room_for(fd, count);
  return granted == 0 && count > 0 ? -1 : real_pwrite(fd, buf, granted, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
  if (real_pwrite64 == NULL) NEXT_DEFINITION("pwrite64", real_pwrite64);
  const size_t granted = room_for(fd, count);
  return granted == 0 && count > 0 ? -1 : real_pwrite64(fd, buf, granted, offset);
}

ssize_t sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
  static ssize_t (*real_sendfile)(int, int, off_t*, size_t);
  if (real_sendfile == NULL) NEXT_DEFINITION("sendfile", real_sendfile);
  const size_t granted = room_for(out_fd, count);
  return granted == 0 && count > 0 ? -1 : real_sendfile(out_fd, in_fd, offset, granted);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  static ssize_t (*real_writev)(int, const struct iovec*, int);
  if (real_writev == NULL) NEXT_DEFINITION("writev", real_writev);
  size_t wanted = 0;
  for (int i = 0; i < iovcnt; ++i) wanted += iov[i].iov_len;
  if (iovcnt > IOV_MAX) return real_writev(fd, iov, iovcnt);  // which fails with EINVAL
  size_t granted = room_for(fd, wanted);
  if (granted == wanted) return real_writev(fd, iov, iovcnt);
  if (granted == 0) return -1;
  // The pieces cut where the room ends.
  struct iovec fits[IOV_MAX];
  int n = 0;
  for (; n < iovcnt && granted > 0; ++n) {
    fits[n] = iov[n];
    if (fits[n].iov_len > granted) fits[n].iov_len = granted;
    granted -= fits[n].iov_len;
  }
  return real_writev(fd, fits, n);
}
