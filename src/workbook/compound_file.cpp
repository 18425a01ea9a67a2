/*
 * Opens an in-memory compound document and reads streams that sit directly under its root storage.
 * `open` checks the signature and header, then reads the sector geometry, the allocation table
 * (from the header's DIFAT entries and the DIFAT chain), the directory chain, the tree of the
 * root's children and the mini allocation table, in that order, since each step needs the ones
 * before it. The mini stream is loaded on first use by a small stream. `read_stream` copies a
 * stream into a string; `stream_pieces` returns views into the file's bytes or the loaded mini
 * stream. Every chain walk rejects out-of-range sector numbers and revisited sectors with a damage
 * error.
 */
#include "workbook/compound_file.h"

#include <array>
#include <cstring>
#include <fstream>

#include "lib/byte_cursor.h"
#include "lib/text.h"
#include "workbook/compound_file_format.h"

namespace tolvo::workbook {

namespace {

// Every structural failure becomes an internal error whose text is a fixed prefix, saying the
// compound document is damaged, followed by `why`.
AppError damaged(std::string_view why) {
  return AppError::internal(std::string("복합 문서 구조가 손상되었습니다: ") + std::string(why));
}

// Compares case-insensitively, one UTF-16 unit against one ASCII byte. The byte is widened through
// unsigned char so bytes of 0x80 and above are not sign-extended. For example, a stored "Workbook"
// matches "workbook"; different lengths never match.
bool same_name(const std::u16string& stored, std::string_view ascii) {
  if (stored.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    const auto wanted = static_cast<char16_t>(static_cast<unsigned char>(ascii[i]));
    if (text::ascii_lower_char(stored[i]) != text::ascii_lower_char(wanted)) return false;
  }
  return true;
}

// Appends the sector numbers that `bytes` hold, four bytes each.
void append_sector_numbers(std::string_view bytes, std::vector<std::uint32_t>& out) {
  // Reads until fewer than four bytes remain, so a trailing partial number is dropped.
  ByteCursor c(bytes);
  std::uint32_t number = 0;
  while (c.read_u32(number)) out.push_back(number);
}

}  // namespace

// A shorter input yields a shorter prefix, which cannot equal the signature, so inputs shorter
// than the signature are rejected.
bool has_compound_file_signature(std::string_view bytes) {
  return bytes.substr(0, cfb::kSignature.size()) == cfb::kSignature;
}

// Only the first eight bytes are read; a file that cannot be opened or is shorter than that reads
// as not compound.
bool is_compound_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && has_compound_file_signature(std::string_view(head, 8));
}

// A full open is done, so a damaged compound file counts as not encrypted rather than failing.
bool is_encrypted_package(std::string_view bytes) {
  if (!has_compound_file_signature(bytes)) return false;
  auto file = CompoundFile::open(bytes);
  return file.ok() && file->has_stream("EncryptedPackage");
}

// The header fields the reader uses; the skipped fields are passed over by `read_header`.
struct CompoundFile::Header {
  std::uint16_t sector_shift = 0;
  std::uint16_t mini_sector_shift = 0;
  std::uint32_t fat_sectors = 0;
  std::uint32_t directory_start = 0;
  std::uint32_t mini_cutoff = 0;
  std::uint32_t mini_fat_start = 0;
  std::uint32_t difat_start = 0;
  std::array<std::uint32_t, cfb::kHeaderDifatEntries> difat{};  // the first FAT sectors
};

// The header's fields in file order; false when the file is shorter than the header.
bool CompoundFile::read_header(std::string_view bytes, Header& h) {
  ByteCursor c(bytes);
  if (!c.skip(cfb::kHeaderLeadBytes) || !c.read_u16(h.sector_shift) ||
      !c.read_u16(h.mini_sector_shift) || !c.skip(cfb::kHeaderReservedBytes) ||
      !c.read_u32(h.fat_sectors) || !c.read_u32(h.directory_start) ||
      !c.skip(cfb::kTransactionSignatureBytes) || !c.read_u32(h.mini_cutoff) ||
      !c.read_u32(h.mini_fat_start) || !c.skip(cfb::kMiniFatCountBytes) ||
      !c.read_u32(h.difat_start) || !c.skip(cfb::kDifatCountBytes)) {
    return false;
  }
  for (std::uint32_t& sector : h.difat) {
    if (!c.read_u32(sector)) return false;
  }
  return true;
}

// One directory entry's fields in entry order; `d` is a whole entry, so every read succeeds.
CompoundFile::Entry CompoundFile::read_entry(std::string_view d, bool v3) {
  Entry e;
  ByteCursor c(d);
  std::string_view name;
  std::uint16_t name_bytes = 0;
  std::uint32_t size_low = 0, size_high = 0;
  (void)(c.read_bytes(cfb::kEntryNameBytes, name) && c.read_u16(name_bytes) && c.read_u8(e.type) &&
         c.skip(cfb::kEntryColourBytes) && c.read_u32(e.left) && c.read_u32(e.right) &&
         c.read_u32(e.child) && c.skip(cfb::kEntryClassAndTimesBytes) && c.read_u32(e.start) &&
         c.read_u32(size_low) && c.read_u32(size_high));
  // The stored length counts the terminating NUL, which is not part of the name.
  const std::size_t units = std::min<std::size_t>(name_bytes, cfb::kEntryNameBytes) / 2;
  // Only the first `units - 1` code units are taken, which drops the NUL. For example, name_bytes
  // 18 gives 9 units and 8 characters; the cap at the 64-byte field keeps at most 31.
  ByteCursor chars(name);
  std::uint16_t unit = 0;
  for (std::size_t i = 0; i + 1 < units && chars.read_u16(unit); ++i) {
    e.name.push_back(static_cast<char16_t>(unit));
  }
  // Version 3 files keep only the low half of the size; writers leave junk in the high half.
  e.size = size_low | (v3 ? 0 : static_cast<std::uint64_t>(size_high) << 32);
  return e;
}

std::string_view CompoundFile::sector(std::uint32_t index) const {
  // Sector 0 starts right after the header, which takes one sector's size: with 512-byte sectors,
  // sector 3 starts at byte 2048. A sector starting past the end yields an empty view, and the
  // last sector may be short.
  const std::uint64_t at = (static_cast<std::uint64_t>(index) + 1) * sector_size_;
  if (at >= bytes_.size()) return {};
  return bytes_.substr(static_cast<std::size_t>(at), sector_size_);
}

// The first `size` bytes of the chain that starts at `start` in `table`: regular sectors, or
// with `mini` the 64-byte sectors of the mini stream.
Result<std::string> CompoundFile::read_chain(const std::vector<std::uint32_t>& table,
                                             std::uint32_t start, std::uint64_t size,
                                             bool mini) const {
  std::string out;
  // The reserve happens on the first piece only, so an empty stream allocates nothing. The size
  // has already been bounded by `walk_chain` before any piece arrives.
  TOLVO_TRY(walk_chain(table, start, size, mini, [&out, size](std::string_view piece) {
    if (out.empty()) out.reserve(static_cast<std::size_t>(size));
    out.append(piece);
  }));
  return out;
}

Status CompoundFile::walk_chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                std::uint64_t size, bool mini,
                                const std::function<void(std::string_view)>& take) const {
  // A regular walk counts the file's sectors; a mini walk counts the mini stream's 64-byte units,
  // rounding up.
  const std::uint64_t unit = mini ? cfb::kMiniSectorSize : sector_size_;
  const std::uint64_t units =
      mini ? (mini_stream_.size() + cfb::kMiniSectorSize - 1) / cfb::kMiniSectorSize
           : sector_count_;
  // Rejecting sizes the units cannot hold bounds the reserve in `read_chain` and the loop below by
  // the file's size.
  if (size > units * unit) return damaged("스트림 크기가 파일보다 큽니다");
  // One flag per unit, so a chain that loops back is caught before it is read twice.
  std::vector<bool> seen(static_cast<std::size_t>(units));
  std::uint32_t at = start;
  std::uint64_t done = 0;
  while (done < size) {
    if (at == cfb::kEndOfChain || at == cfb::kFreeSector) {
      return damaged("섹터 체인이 스트림보다 짧습니다");
    }
    if (at >= units || at >= table.size()) return damaged("섹터 번호가 범위를 벗어났습니다");
    if (seen[at]) return damaged("섹터 체인이 순환합니다");
    seen[at] = true;
    std::string_view piece =
        mini ? std::string_view(mini_stream_).substr(at * unit, unit) : sector(at);
    // Every piece is a whole unit except possibly the last. For example, size 1000 in 512-byte
    // sectors takes 512 and then 488.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(unit, size - done));
    if (piece.size() < want) {
      return damaged(mini ? "미니 스트림 밖의 섹터를 가리킵니다" : "파일이 잘렸습니다");
    }
    take(piece.substr(0, want));
    done += want;
    at = table[at];
  }
  return ok_status();
}

Result<CompoundFile> CompoundFile::open(std::string_view bytes) {
  // The order below matters: the geometry sets the sector size that the FAT read needs, and the
  // directory and mini FAT are chains walked through the FAT.
  if (!has_compound_file_signature(bytes)) return damaged("복합 문서 서명이 없습니다");
  Header header;
  if (!read_header(bytes, header)) return damaged("파일이 잘렸습니다");
  CompoundFile cf;
  cf.bytes_ = bytes;
  TOLVO_TRY(cf.read_geometry(header));
  TOLVO_TRY(cf.read_fat(header));
  TOLVO_TRY(cf.read_directory(header.directory_start));
  TOLVO_TRY(cf.find_root_children());
  cf.mini_cutoff_ = header.mini_cutoff;
  TOLVO_TRY(cf.read_mini_fat(header.mini_fat_start));
  return cf;
}

// The sector size, and how many sectors follow the header.
Status CompoundFile::read_geometry(const Header& header) {
  const std::uint16_t shift = header.sector_shift;
  if (shift != cfb::kSectorShiftV3 && shift != cfb::kSectorShiftV4) {
    return damaged("지원하지 않는 섹터 크기입니다");
  }
  if (header.mini_sector_shift != cfb::kMiniSectorShift) {
    return damaged("지원하지 않는 미니 섹터 크기입니다");
  }
  // The sector size is 512 or 4096 here, given the two shifts accepted above.
  sector_size_ = 1u << shift;
  if (bytes_.size() < sector_size_) return damaged("파일이 잘렸습니다");
  // A short last sector still counts; reading past the file's end is caught where it happens.
  sector_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      (bytes_.size() - sector_size_ + sector_size_ - 1) / sector_size_, cfb::kMaxRegularSector));
  return ok_status();
}

// The allocation table's sectors: 109 listed in the header, the rest in the DIFAT chain.
Result<std::vector<std::uint32_t>> CompoundFile::read_fat_sector_list(const Header& header) const {
  const std::uint32_t fat_sectors = header.fat_sectors;
  if (fat_sectors > sector_count_) return damaged("할당표가 파일보다 큽니다");
  std::vector<std::uint32_t> fat_list;
  fat_list.reserve(fat_sectors);
  // The header holds the first FAT sector numbers; any beyond them come from the DIFAT chain
  // below.
  for (std::size_t i = 0; i < header.difat.size() && fat_list.size() < fat_sectors; ++i) {
    fat_list.push_back(header.difat[i]);
  }
  std::uint32_t difat = header.difat_start;
  // Each DIFAT sector may be visited once; a repeat means the chain loops.
  std::vector<bool> difat_seen(sector_count_);
  while (fat_list.size() < fat_sectors) {
    if (difat >= sector_count_) return damaged("DIFAT 섹터 번호가 범위를 벗어났습니다");
    if (difat_seen[difat]) return damaged("DIFAT 체인이 순환합니다");
    difat_seen[difat] = true;
    std::string_view s = sector(difat);
    if (s.size() < sector_size_) return damaged("파일이 잘렸습니다");
    // FAT sector numbers, then the next DIFAT sector's; the sector is whole.
    ByteCursor c(s);
    std::string_view listed;
    (void)c.read_bytes(s.size() - cfb::kSectorNumberBytes, listed);
    (void)c.read_u32(difat);
    ByteCursor entries(listed);
    std::uint32_t index = 0;
    while (fat_list.size() < fat_sectors && entries.read_u32(index)) fat_list.push_back(index);
  }
  return fat_list;
}

Status CompoundFile::read_fat(const Header& header) {
  TOLVO_ASSIGN_OR_RETURN(auto fat_list, read_fat_sector_list(header));
  // There are four bytes per entry, so a 512-byte FAT sector holds 128 sector numbers.
  const std::uint32_t per_sector = sector_size_ / cfb::kSectorNumberBytes;
  fat_.reserve(static_cast<std::size_t>(header.fat_sectors) * per_sector);
  for (std::uint32_t index : fat_list) {
    if (index >= sector_count_) return damaged("할당표 섹터 번호가 범위를 벗어났습니다");
    std::string_view s = sector(index);
    if (s.size() < sector_size_) return damaged("파일이 잘렸습니다");
    append_sector_numbers(s, fat_);
  }
  return ok_status();
}

// The directory and the mini allocation table run to their chain's end; their length is the
// chain's, bounded by the file because no sector may be visited twice.
Result<std::string> CompoundFile::read_whole_chain(std::uint32_t start) const {
  // The first pass only measures the chain, so the second pass in `read_chain` reads exactly that
  // many whole sectors.
  std::uint64_t length = 0;
  std::vector<bool> seen(sector_count_);
  for (std::uint32_t at = start; at != cfb::kEndOfChain; at = fat_[at]) {
    if (at >= sector_count_ || at >= fat_.size()) {
      return damaged("섹터 번호가 범위를 벗어났습니다");
    }
    if (seen[at]) return damaged("섹터 체인이 순환합니다");
    seen[at] = true;
    length += sector_size_;
  }
  return read_chain(fat_, start, length, false);
}

Status CompoundFile::read_directory(std::uint32_t start) {
  TOLVO_ASSIGN_OR_RETURN(auto directory, read_whole_chain(start));
  // The version is told by sector size: 512-byte sectors mean version 3, whose high size half is
  // ignored.
  const bool v3 = sector_size_ == cfb::kSectorSizeV3;
  ByteCursor listing(directory);
  std::string_view d;
  while (listing.read_bytes(cfb::kDirectoryEntryBytes, d)) entries_.push_back(read_entry(d, v3));
  if (entries_.empty() || entries_[0].type != cfb::kRootStorageObject) {
    return damaged("루트 디렉터리 항목이 없습니다");
  }
  return ok_status();
}

// The root's children form a tree of left and right links; walk it without recursion, each
// entry at most once.
Status CompoundFile::find_root_children() {
  std::vector<bool> seen(entries_.size());
  // The root is marked seen first, so a child link back to the root counts as a cycle. The
  // traversal is an explicit stack, with the right link popped before the left.
  std::vector<std::uint32_t> pending = {entries_[0].child};
  seen[0] = true;
  while (!pending.empty()) {
    std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == cfb::kNoEntry) continue;
    if (id >= entries_.size()) return damaged("디렉터리 항목 번호가 범위를 벗어났습니다");
    if (seen[id]) return damaged("디렉터리 항목이 순환합니다");
    seen[id] = true;
    root_children_.push_back(id);
    pending.push_back(entries_[id].left);
    pending.push_back(entries_[id].right);
  }
  return ok_status();
}

Status CompoundFile::read_mini_fat(std::uint32_t start) {
  // With no mini FAT the table stays empty; a zero-length small stream still reads as empty, but a
  // non-empty one fails as out of range.
  if (start == cfb::kEndOfChain || start == cfb::kFreeSector) return ok_status();
  TOLVO_ASSIGN_OR_RETURN(auto table, read_whole_chain(start));
  mini_fat_.reserve(table.size() / cfb::kSectorNumberBytes);
  append_sector_numbers(table, mini_fat_);
  return ok_status();
}

std::optional<std::size_t> CompoundFile::find_in_root(std::string_view name) const {
  for (std::size_t id : root_children_) {
    // Only stream entries match, not storages, and the first match in tree-walk order wins.
    if (entries_[id].type == cfb::kStreamObject && same_name(entries_[id].name, name)) return id;
  }
  return std::nullopt;
}

bool CompoundFile::has_stream(std::string_view name) const {
  return find_in_root(name).has_value();
}

Status CompoundFile::load_mini_stream() {
  // A small stream lives in the mini stream, which is the root entry's own chain.
  if (!mini_stream_loaded_) {
    // The root entry's start and size describe the mini stream itself.
    TOLVO_ASSIGN_OR_RETURN(mini_stream_,
                           read_chain(fat_, entries_[0].start, entries_[0].size, false));
    mini_stream_loaded_ = true;
  }
  return ok_status();
}

Result<std::optional<std::string>> CompoundFile::read_stream(std::string_view name) {
  auto id = find_in_root(name);
  // A missing stream is a successful result with no value, kept apart from a damaged file.
  if (!id) return std::optional<std::string>();
  const Entry& e = entries_[*id];
  // Streams at or above the cutoff use regular sectors; smaller ones use the mini stream and its
  // own table.
  if (e.size >= mini_cutoff_) {
    TOLVO_ASSIGN_OR_RETURN(auto data, read_chain(fat_, e.start, e.size, false));
    return std::optional<std::string>(std::move(data));
  }
  TOLVO_TRY(load_mini_stream());
  TOLVO_ASSIGN_OR_RETURN(auto data, read_chain(mini_fat_, e.start, e.size, true));
  return std::optional<std::string>(std::move(data));
}

Result<std::optional<CompoundFile::StreamPieces>> CompoundFile::stream_pieces(
    std::string_view name) {
  auto id = find_in_root(name);
  if (!id) return std::optional<StreamPieces>();
  const Entry& e = entries_[*id];
  const bool mini = e.size < mini_cutoff_;
  if (mini) TOLVO_TRY(load_mini_stream());
  StreamPieces out;
  out.unit = mini ? cfb::kMiniSectorSize : sector_size_;
  out.size = e.size;
  TOLVO_TRY(walk_chain(mini ? mini_fat_ : fat_, e.start, e.size, mini,
                       [&out](std::string_view piece) { out.pieces.push_back(piece); }));
  return std::optional<StreamPieces>(std::move(out));
}

}  // namespace tolvo::workbook
