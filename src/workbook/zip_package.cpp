/*
 * Implements ZipPackage over libzip. The open functions turn libzip error codes into ZipOpenFault,
 * and the constructor maps each entry's normalised name to its index. find, read and stream look
 * names up through that map. read_at collects what stream_at hands to its sink, and stream_at
 * enforces the cap twice: once on the entry's stated size and again on the bytes it actually
 * inflates.
 */
#include "workbook/zip_package.h"

#include <zip.h>

#include <fstream>

#include "lib/text.h"

namespace tolvo::workbook {

namespace {

// A ZIP file starts with a local header; one that does but has no readable directory was cut
// short or broken, which says more than "not a ZIP file".
bool starts_like_zip(std::string_view head) { return head.substr(0, 4) == "PK\x03\x04"; }

// For ZIP_ER_NOZIP, the first bytes decide: a file that begins with a local header but has no
// directory is Damaged, anything else is NotZip. Codes not listed here also count as Damaged.
ZipOpenFault open_fault(int err, std::string_view head) {
  switch (err) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_MEMORY:
      return ZipOpenFault::Unreadable;
    case ZIP_ER_NOZIP:
      return starts_like_zip(head) ? ZipOpenFault::Damaged : ZipOpenFault::NotZip;
    default:
      return ZipOpenFault::Damaged;
  }
}

// Codes not listed here fall back to Unreadable.
ZipFault read_fault(int err) {
  switch (err) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return ZipFault::Encrypted;
    case ZIP_ER_COMPNOTSUPP:
      return ZipFault::Unsupported;
    case ZIP_ER_CRC:
      return ZipFault::BadCrc;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
      return ZipFault::BadData;
    default:
      return ZipFault::Unreadable;
  }
}

}  // namespace

void ZipPackage::Closer::operator()(zip* z) const { zip_discard(z); }

ZipPackage::ZipPackage(zip* z) : zip_(z) {
  const std::uint64_t n = entry_count();
  by_name_.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip_.get(), i, ZIP_FL_ENC_RAW);
    // try_emplace keeps the first index for a normalised name, so "Sheet.xml" at index 2 and
    // "sheet.xml" at index 5 both resolve to 2. Entries whose name libzip cannot give are left out
    // of the map.
    if (name != nullptr) by_name_.try_emplace(normalise(name), i);
  }
}

std::optional<ZipPackage> ZipPackage::open(const std::filesystem::path& path, ZipOpenFault* why) {
  int err = 0;
  zip* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) {
    if (why != nullptr) {
      // gcount limits the view to the bytes actually read, so a file that is shorter than four
      // bytes or cannot be opened gives a short or empty head, which classifies as NotZip.
      char head[4] = {};
      std::ifstream in(path, std::ios::binary);
      in.read(head, sizeof head);
      *why = open_fault(err, std::string_view(head, static_cast<std::size_t>(in.gcount())));
    }
    return std::nullopt;
  }
  return ZipPackage(z);
}

std::optional<ZipPackage> ZipPackage::open_bytes(std::string_view bytes, ZipOpenFault* why) {
  zip_error_t error;
  zip_error_init(&error);
  // With a free flag of 0, libzip never frees the buffer, so the bytes remain the caller's.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip* z = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &error);
  if (z == nullptr) {
    // A source that failed to open is still ours to free; once opened, the archive owns it.
    if (src != nullptr) zip_source_free(src);
    if (why != nullptr) *why = open_fault(zip_error_code_zip(&error), bytes);
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_error_fini(&error);
  return ZipPackage(z);
}

std::optional<ZipPackage> ZipPackage::open_source(zip_source* source, ZipOpenFault* why) {
  zip_error_t error;
  zip_error_init(&error);
  zip* z = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (z == nullptr) {
    zip_source_free(source);
    // There are no bytes to inspect here, so an empty head makes ZIP_ER_NOZIP always come out as
    // NotZip.
    if (why != nullptr) *why = open_fault(zip_error_code_zip(&error), {});
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_error_fini(&error);
  return ZipPackage(z);
}

std::uint64_t ZipPackage::entry_count() const {
  zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
  // A negative count (an error) reads as no entries.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::optional<std::string> ZipPackage::name_at(std::uint64_t index) const {
  const char* name = zip_get_name(zip_.get(), index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::optional<std::uint64_t> ZipPackage::find(std::string_view name) const {
  auto it = by_name_.find(normalise(name));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

ZipRead ZipPackage::read(std::string_view name, std::uint64_t cap) const {
  auto index = find(name);
  if (!index) return {ZipFault::Missing, {}};
  return read_at(*index, cap);
}

ZipRead ZipPackage::read_at(std::uint64_t index, std::uint64_t cap) const {
  ZipRead out;
  out.fault = stream_at(index, cap, [&](std::string_view piece) { out.bytes.append(piece); });
  // Only TooBig discards the partial content; other faults keep what was read before the failure.
  if (out.fault == ZipFault::TooBig) out.bytes.clear();
  return out;
}

ZipFault ZipPackage::stream(std::string_view name, std::uint64_t cap, const Sink& sink) const {
  auto index = find(name);
  if (!index) return ZipFault::Missing;
  return stream_at(*index, cap, sink);
}

ZipFault ZipPackage::stream_at(std::uint64_t index, std::uint64_t cap, const Sink& sink) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // When stat fails, both checks are skipped, and the byte count in the loop still enforces the
  // cap.
  if (zip_stat_index(zip_.get(), index, 0, &st) == 0) {
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      return ZipFault::Encrypted;
    }
    if ((st.valid & ZIP_STAT_SIZE) && st.size > cap) return ZipFault::TooBig;
  }
  zip_file_t* f = zip_fopen_index(zip_.get(), index, 0);
  if (f == nullptr) return read_fault(zip_error_code_zip(zip_get_error(zip_.get())));
  ZipFault fault = ZipFault::None;
  std::uint64_t total = 0;
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      fault = read_fault(zip_error_code_zip(zip_file_get_error(f)));
      break;
    }
    if (n == 0) break;
    // The stated size may lie; what inflates counts.
    total += static_cast<std::uint64_t>(n);
    // The count is checked before the sink is called, so a piece that crosses the cap is never
    // handed on. For example, with a cap of 100000 and full 65536-byte pieces, the second piece
    // brings the total to 131072 and is dropped.
    if (total > cap) {
      fault = ZipFault::TooBig;
      break;
    }
    sink(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  zip_fclose(f);
  return fault;
}

std::string ZipPackage::normalise(std::string_view name) {
  while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
  std::string out(name);
  for (char& c : out) c = c == '\\' ? '/' : text::ascii_lower_char(c);
  return out;
}

}  // namespace tolvo::workbook
