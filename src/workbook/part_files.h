// PartFiles: where libxlsxwriter writes the part files of a workbook while XlsxWriter saves it
// (each XML part, made whole, copied into the package and dropped), in place of the system's
// temporary folder.
//
// The library makes each part with lxw_tmpfile and writes it through stdio without looking at
// the result: on a full disk it copies a part cut short into the package and reports success.
// This module defines lxw_tmpfile itself, so the library binds to ours: while a PartFiles is
// live on the calling thread, each part is a file in its folder, removed from the folder as soon
// as it is made (it lasts only while the library holds it open), whose every write and read is
// checked. A part that cannot be made, written or read back is kept as a failure (its errno) and
// the library is told all went well, so that it finishes quietly and the caller reports the kept
// failure in its own words. Any other lxw_tmpfile behaves as the library's own.
//
// One per save, made and dropped on the thread that calls workbook_close; not shared.
#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

namespace tolvo::workbook {

class PartFiles {
 public:
  // `folder` is an existing folder of ours, on the disk that takes the workbook.
  explicit PartFiles(std::filesystem::path folder);
  ~PartFiles();
  PartFiles(const PartFiles&) = delete;
  PartFiles& operator=(const PartFiles&) = delete;

  // How many parts the library made through this one.
  int made() const { return made_; }
  // The errno of the first part that could not be made, written or read back; 0 when none.
  int error() const { return error_; }

  // A new, empty part file open for writing and reading (called by lxw_tmpfile only). Null
  // only when not even a stream can be had; a part that could not be made is a stream that
  // takes and gives nothing, with the failure kept.
  std::FILE* open_part();

  // The one live on this thread, if any.
  static PartFiles* current();

  struct Part;  // one open part (part_files.cpp)
  void fail(int error);
  void closed(Part* part);

 private:
  std::filesystem::path folder_;
  int made_ = 0;
  int error_ = 0;
  std::vector<Part*> open_;  // parts the library has not closed yet
  PartFiles* outer_;         // the one it replaces on this thread (none in practice)
};

}  // namespace tolvo::workbook
