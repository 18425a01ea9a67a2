#include "workbook/compound_file.h"

#include <cstring>
#include <fstream>

#include "workbook/compound_file_format.h"
#include "workbook/little_endian.h"

namespace tolvo::workbook {

namespace {

AppError damaged(std::string_view why) {
  return AppError::internal(std::string("복합 문서 구조가 손상되었습니다: ") + std::string(why));
}

bool same_name(const std::u16string& stored, std::string_view ascii) {
  if (stored.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    char16_t a = stored[i], b = static_cast<unsigned char>(ascii[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<char16_t>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char16_t>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

bool has_compound_file_signature(std::string_view bytes) {
  return bytes.substr(0, cfb::kSignature.size()) == cfb::kSignature;
}

bool is_compound_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && has_compound_file_signature(std::string_view(head, 8));
}

bool is_encrypted_package(std::string_view bytes) {
  if (!has_compound_file_signature(bytes)) return false;
  auto file = CompoundFile::open(bytes);
  return file.ok() && file->has_stream("EncryptedPackage");
}

std::string_view CompoundFile::sector(std::uint32_t index) const {
  const std::uint64_t at = (static_cast<std::uint64_t>(index) + 1) * sector_size_;
  if (at >= bytes_.size()) return {};
  return bytes_.substr(static_cast<std::size_t>(at), sector_size_);
}

// The first `size` bytes of the chain that starts at `start` in `table`: regular sectors, or
// with `mini` the 64-byte sectors of the mini stream.
Result<std::string> CompoundFile::read_chain(const std::vector<std::uint32_t>& table,
                                             std::uint32_t start, std::uint64_t size,
                                             bool mini) const {
  const std::uint64_t unit = mini ? cfb::kMiniSectorSize : sector_size_;
  const std::uint64_t units =
      mini ? (mini_stream_.size() + cfb::kMiniSectorSize - 1) / cfb::kMiniSectorSize
           : sector_count_;
  if (size > units * unit) return damaged("스트림 크기가 파일보다 큽니다");
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  std::vector<bool> seen(static_cast<std::size_t>(units));
  std::uint32_t at = start;
  while (out.size() < size) {
    if (at == cfb::kEndOfChain || at == cfb::kFreeSector)
      return damaged("섹터 체인이 스트림보다 짧습니다");
    if (at >= units || at >= table.size()) return damaged("섹터 번호가 범위를 벗어났습니다");
    if (seen[at]) return damaged("섹터 체인이 순환합니다");
    seen[at] = true;
    std::string_view piece =
        mini ? std::string_view(mini_stream_).substr(at * unit, unit) : sector(at);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(unit, size - out.size()));
    if (piece.size() < want) {
      return damaged(mini ? "미니 스트림 밖의 섹터를 가리킵니다" : "파일이 잘렸습니다");
    }
    out.append(piece.substr(0, want));
    at = table[at];
  }
  return out;
}

Result<CompoundFile> CompoundFile::open(std::string_view bytes) {
  if (!has_compound_file_signature(bytes)) return damaged("복합 문서 서명이 없습니다");
  if (bytes.size() < cfb::kHeaderBytes) return damaged("파일이 잘렸습니다");
  CompoundFile cf;
  cf.bytes_ = bytes;
  const std::uint16_t shift = u16_at(bytes, 0x1E);
  if (shift != cfb::kSectorShiftV3 && shift != cfb::kSectorShiftV4)
    return damaged("지원하지 않는 섹터 크기입니다");
  if (u16_at(bytes, 0x20) != cfb::kMiniSectorShift)
    return damaged("지원하지 않는 미니 섹터 크기입니다");
  cf.sector_size_ = 1u << shift;
  if (bytes.size() < cf.sector_size_) return damaged("파일이 잘렸습니다");
  // A short last sector still counts; reading past the file's end is caught where it happens.
  cf.sector_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      (bytes.size() - cf.sector_size_ + cf.sector_size_ - 1) / cf.sector_size_,
      cfb::kMaxRegularSector));
  const std::uint32_t per_sector = cf.sector_size_ / 4;

  // The allocation table's sectors: 109 listed in the header, the rest in the DIFAT chain.
  const std::uint32_t fat_sectors = u32_at(bytes, 0x2C);
  if (fat_sectors > cf.sector_count_) return damaged("할당표가 파일보다 큽니다");
  std::vector<std::uint32_t> fat_list;
  fat_list.reserve(fat_sectors);
  for (std::size_t i = 0; i < cfb::kHeaderDifatEntries && fat_list.size() < fat_sectors; ++i) {
    fat_list.push_back(u32_at(bytes, 0x4C + 4 * i));
  }
  std::uint32_t difat = u32_at(bytes, 0x44);
  std::vector<bool> difat_seen(cf.sector_count_);
  while (fat_list.size() < fat_sectors) {
    if (difat >= cf.sector_count_) return damaged("DIFAT 섹터 번호가 범위를 벗어났습니다");
    if (difat_seen[difat]) return damaged("DIFAT 체인이 순환합니다");
    difat_seen[difat] = true;
    std::string_view s = cf.sector(difat);
    if (s.size() < cf.sector_size_) return damaged("파일이 잘렸습니다");
    for (std::uint32_t i = 0; i + 1 < per_sector && fat_list.size() < fat_sectors; ++i) {
      fat_list.push_back(u32_at(s, 4 * i));
    }
    difat = u32_at(s, 4 * (per_sector - 1));
  }
  cf.fat_.reserve(static_cast<std::size_t>(fat_sectors) * per_sector);
  for (std::uint32_t index : fat_list) {
    if (index >= cf.sector_count_) return damaged("할당표 섹터 번호가 범위를 벗어났습니다");
    std::string_view s = cf.sector(index);
    if (s.size() < cf.sector_size_) return damaged("파일이 잘렸습니다");
    for (std::uint32_t i = 0; i < per_sector; ++i) cf.fat_.push_back(u32_at(s, 4 * i));
  }

  // The directory and the mini allocation table run to their chain's end; their length is the
  // chain's, bounded by the file because no sector may be visited twice.
  auto whole_chain = [&cf](std::uint32_t start) -> Result<std::string> {
    std::uint64_t length = 0;
    std::vector<bool> seen(cf.sector_count_);
    for (std::uint32_t at = start; at != cfb::kEndOfChain; at = cf.fat_[at]) {
      if (at >= cf.sector_count_ || at >= cf.fat_.size()) {
        return damaged("섹터 번호가 범위를 벗어났습니다");
      }
      if (seen[at]) return damaged("섹터 체인이 순환합니다");
      seen[at] = true;
      length += cf.sector_size_;
    }
    return cf.read_chain(cf.fat_, start, length, false);
  };
  auto directory = whole_chain(u32_at(bytes, 0x30));
  if (!directory.ok()) return std::move(directory).error();
  const bool v3 = cf.sector_size_ == cfb::kSectorSizeV3;
  for (std::size_t at = 0; at + cfb::kDirectoryEntryBytes <= directory->size();
       at += cfb::kDirectoryEntryBytes) {
    std::string_view d = std::string_view(*directory).substr(at, cfb::kDirectoryEntryBytes);
    Entry e;
    const std::uint16_t name_bytes = std::min<std::uint16_t>(u16_at(d, 0x40), 64);
    for (std::size_t i = 0; i + 1 < name_bytes / 2u; ++i) {
      e.name.push_back(static_cast<char16_t>(u16_at(d, 2 * i)));
    }
    e.type = static_cast<std::uint8_t>(d[0x42]);
    e.left = u32_at(d, 0x44);
    e.right = u32_at(d, 0x48);
    e.child = u32_at(d, 0x4C);
    e.start = u32_at(d, 0x74);
    // Version 3 files keep only the low half of the size; writers leave junk in the high half.
    e.size = u32_at(d, 0x78) | (v3 ? 0 : static_cast<std::uint64_t>(u32_at(d, 0x7C)) << 32);
    cf.entries_.push_back(std::move(e));
  }
  if (cf.entries_.empty() || cf.entries_[0].type != cfb::kRootStorageObject) {
    return damaged("루트 디렉터리 항목이 없습니다");
  }

  // The root's children form a tree of left and right links; walk it without recursion, each
  // entry at most once.
  std::vector<bool> seen(cf.entries_.size());
  std::vector<std::uint32_t> pending = {cf.entries_[0].child};
  seen[0] = true;
  while (!pending.empty()) {
    std::uint32_t id = pending.back();
    pending.pop_back();
    if (id == cfb::kNoEntry) continue;
    if (id >= cf.entries_.size()) return damaged("디렉터리 항목 번호가 범위를 벗어났습니다");
    if (seen[id]) return damaged("디렉터리 항목이 순환합니다");
    seen[id] = true;
    cf.root_children_.push_back(id);
    pending.push_back(cf.entries_[id].left);
    pending.push_back(cf.entries_[id].right);
  }

  cf.mini_cutoff_ = u32_at(bytes, 0x38);
  const std::uint32_t mini_fat_start = u32_at(bytes, 0x3C);
  if (mini_fat_start != cfb::kEndOfChain && mini_fat_start != cfb::kFreeSector) {
    auto table = whole_chain(mini_fat_start);
    if (!table.ok()) return std::move(table).error();
    cf.mini_fat_.reserve(table->size() / 4);
    for (std::size_t at = 0; at + 4 <= table->size(); at += 4) {
      cf.mini_fat_.push_back(u32_at(*table, at));
    }
  }
  return cf;
}

std::optional<std::size_t> CompoundFile::find_in_root(std::string_view name) const {
  for (std::size_t id : root_children_) {
    if (entries_[id].type == cfb::kStreamObject && same_name(entries_[id].name, name)) return id;
  }
  return std::nullopt;
}

bool CompoundFile::has_stream(std::string_view name) const {
  return find_in_root(name).has_value();
}

Result<std::optional<std::string>> CompoundFile::read_stream(std::string_view name) {
  auto id = find_in_root(name);
  if (!id) return std::optional<std::string>();
  const Entry& e = entries_[*id];
  if (e.size >= mini_cutoff_) {
    auto data = read_chain(fat_, e.start, e.size, false);
    if (!data.ok()) return std::move(data).error();
    return std::optional<std::string>(std::move(*data));
  }
  // A small stream lives in the mini stream, which is the root entry's own chain.
  if (!mini_stream_loaded_) {
    auto container = read_chain(fat_, entries_[0].start, entries_[0].size, false);
    if (!container.ok()) return std::move(container).error();
    mini_stream_ = std::move(*container);
    mini_stream_loaded_ = true;
  }
  auto data = read_chain(mini_fat_, e.start, e.size, true);
  if (!data.ok()) return std::move(data).error();
  return std::optional<std::string>(std::move(*data));
}

}  // namespace tolvo::workbook
