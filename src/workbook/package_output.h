// PackageOutput: the file that libxlsxwriter writes a workbook's package into while XlsxWriter
// saves it, written through our own file functions rather than the library's stdio.
//
// The library opens its package with minizip's zipOpen, by name, and on a failed write it stops,
// prints English notices on standard error and reports a zip error that names neither the file
// nor the cause. This module defines zipOpen itself, so the library binds to ours: while a
// PackageOutput is live on the calling thread, the package goes into that output's open file;
// a failed write is kept (its errno) and the library is told it succeeded, so that it finishes
// quietly and the caller reports the kept failure in its own words. Any other zipOpen behaves as
// minizip's own.
//
// One per save, made and dropped on the thread that calls workbook_close; not shared.
#pragma once

#include <cstdint>

namespace tolvo::workbook {

class PackageOutput {
 public:
  // `fd` is an empty file open for writing; it stays the caller's, who closes it.
  explicit PackageOutput(int fd);
  ~PackageOutput();
  PackageOutput(const PackageOutput&) = delete;
  PackageOutput& operator=(const PackageOutput&) = delete;

  // True once the library has opened its package through this output (a library that opened
  // its file some other way wrote it by itself, and reported its own failures).
  bool opened() const { return opened_; }
  // The errno of the first write or seek that failed; 0 when every one succeeded.
  int error() const { return error_; }

  // What minizip's file functions do with the package (called by them only).
  void open() { opened_ = true; }
  void write(const void* bytes, std::uint64_t size);
  void seek(std::int64_t offset, int origin);
  std::uint64_t tell() const { return position_; }

  // The output live on this thread, if any.
  static PackageOutput* current();

 private:
  void fail(int error);

  int fd_;
  std::uint64_t position_ = 0;     // where minizip writes next
  std::uint64_t end_ = 0;          // the package's length so far
  std::uint64_t fd_position_ = 0;  // the descriptor's own offset
  bool opened_ = false;
  int error_ = 0;
  PackageOutput* outer_;  // the one it replaces on this thread (none in practice)
};

}  // namespace tolvo::workbook
