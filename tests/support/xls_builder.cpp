/*
 * Builds legacy spreadsheet files for tests byte by byte. Little-endian encoders feed records made
 * of a two-byte type and a two-byte length, and cell and sheet records are built on those. A test
 * joins record strings into a globals part and sheet parts, passes them to workbook_stream, which
 * places the substreams and fills in their offsets, and wraps the result with compound_file. The
 * returned CompoundFile keeps where its FAT, directory and streams lie, so that put_u32 can alter
 * single fields of the finished bytes.
 */
#include "support/xls_builder.h"

#include <bit>
#include <stdexcept>

namespace tolvo::testing::xls {

namespace {

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kMiniSector = 64;
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

// Counts whole units, rounding up: 100 bytes take 2 mini sectors of 64, and 0 bytes take none.
std::uint32_t sectors_for(std::size_t bytes, std::uint32_t unit) {
  return static_cast<std::uint32_t>((bytes + unit - 1) / unit);
}

// Grows s with zero bytes to the next multiple of unit; a size that is already a multiple is left
// as it is.
void pad_to(std::string& s, std::size_t unit) {
  s.resize((s.size() + unit - 1) / unit * unit, '\0');
}

// Each entry is 128 bytes: the UTF-16 name padded to 64 bytes, its byte length counting a
// terminating zero ("Root Entry" gives 22), type, colour, left and right siblings and child, then
// the start sector and size at 0x74.
std::string directory_entry(std::u16string_view name, std::uint8_t type, std::uint32_t right,
                            std::uint32_t child, std::uint32_t start, std::uint32_t size) {
  std::string e;
  for (char16_t c : name) e += u16(c);
  e.resize(64, '\0');
  e += u16(static_cast<std::uint16_t>((name.size() + 1) * 2));
  e += u8(type);
  e += u8(1);       // black
  e += u32(kFree);  // left
  e += u32(right);
  e += u32(child);
  e.resize(0x74, '\0');  // class id, state bits, times
  e += u32(start);
  e += u32(size);
  e += u32(0);
  return e;
}

}  // namespace

std::string u8(std::uint8_t v) { return std::string(1, static_cast<char>(v)); }
// Writes the low byte first, so u16(0x1234) is "\x34\x12". u32 and f64 stack these halves in the
// same order.
std::string u16(std::uint16_t v) { return u8(v & 0xFF) + u8(v >> 8); }
std::string u32(std::uint32_t v) {
  return u16(static_cast<std::uint16_t>(v & 0xFFFF)) + u16(static_cast<std::uint16_t>(v >> 16));
}
std::string f64(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
}

// Writes the type, then the data's length, then the data itself, so record(0x000A, "") is four
// bytes.
std::string record(std::uint16_t type, std::string_view data) {
  return u16(type) + u16(static_cast<std::uint16_t>(data.size())) + std::string(data);
}

// The first piece goes under `type` and each later piece in a record of type 0x003C. pieces.at(0)
// throws on an empty list.
std::string continued(std::uint16_t type, const std::vector<std::string>& pieces) {
  std::string out = record(type, pieces.at(0));
  for (std::size_t i = 1; i < pieces.size(); ++i) out += record(0x003C, pieces[i]);
  return out;
}

std::string bof(std::uint16_t version, std::uint16_t kind) {
  // Build and year of the writing program, then history and lowest version flags (BIFF8).
  std::string d = u16(version) + u16(kind) + u16(0x0DBB) + u16(0x07CC);
  // Only BIFF8 adds the two four-byte flag fields, so a BIFF8 BOF carries 16 bytes of data and an
  // earlier version's carries 8.
  if (version == kBiff8) d += u32(0) + u32(0x06);
  return record(0x0809, d);
}
std::string eof() { return record(0x000A, ""); }

std::string general_formats() {
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Font, number format 0 (General), cell-format flag for the last, then look bits left zero.
    out += record(0x00E0, u16(0) + u16(0) + u16(i < 15 ? 0xFFF5 : 0x0001) + std::string(14, '\0'));
  }
  return out;
}

std::string latin1_chars(std::string_view latin1) { return std::string(latin1); }
std::string utf16_chars(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += u16(c);
  return out;
}
// Writes the character count, then a flag byte: 0 with one byte per character when every character
// is below 0x100, else 1 with UTF-16. So u"ab" gives 02 00 00 61 62.
std::string unicode_string(std::u16string_view text) {
  bool narrow = true;
  for (char16_t c : text) narrow = narrow && c < 0x100;
  std::string out = u16(static_cast<std::uint16_t>(text.size()));
  if (!narrow) return out + u8(1) + utf16_chars(text);
  out += u8(0);
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

namespace {
// Row, column, then format index 15, which is the one record general_formats writes with the
// cell-format flag.
std::string cell_head(std::uint16_t row, std::uint16_t col) {
  return u16(row) + u16(col) + u16(15);
}
}  // namespace

std::string number(std::uint16_t row, std::uint16_t col, double v) {
  return record(0x0203, cell_head(row, col) + f64(v));
}
std::string rk(std::uint16_t row, std::uint16_t col, std::uint32_t raw) {
  return record(0x027E, cell_head(row, col) + u32(raw));
}
// Each value carries its own format 15 before its four raw bytes, and the record ends with the
// last column: three values from column 2 end with 4.
std::string mulrk(std::uint16_t row, std::uint16_t first_col,
                  const std::vector<std::uint32_t>& raws) {
  std::string d = u16(row) + u16(first_col);
  for (std::uint32_t raw : raws) d += u16(15) + u32(raw);
  d += u16(static_cast<std::uint16_t>(first_col + raws.size() - 1));
  return record(0x00BD, d);
}
std::string label_sst(std::uint16_t row, std::uint16_t col, std::uint32_t index) {
  return record(0x00FD, cell_head(row, col) + u32(index));
}
std::string label(std::uint16_t row, std::uint16_t col, std::string_view string_bytes) {
  return record(0x0204, cell_head(row, col) + std::string(string_bytes));
}
std::string boolerr(std::uint16_t row, std::uint16_t col, std::uint8_t value, bool is_error) {
  return record(0x0205, cell_head(row, col) + u8(value) + u8(is_error ? 1 : 0));
}
namespace {
// The formula itself: one token, the integer 1 (never evaluated by the reader).
std::string formula_tail() { return u16(0) + u32(0) + u16(3) + u8(0x1E) + u16(1); }
}  // namespace
std::string formula_number(std::uint16_t row, std::uint16_t col, double v) {
  return record(0x0006, cell_head(row, col) + f64(v) + formula_tail());
}
// The eight-byte result field holds kind and value in its low bytes and 0xFFFF in its top two,
// followed by the same formula tail as formula_number.
std::string formula_special(std::uint16_t row, std::uint16_t col, std::uint8_t kind,
                            std::uint8_t value) {
  return record(0x0006, cell_head(row, col) + u8(kind) + u8(0) + u8(value) + u8(0) + u16(0) +
                            u16(0xFFFF) + formula_tail());
}
std::string string_record(std::string_view string_bytes) { return record(0x0207, string_bytes); }
std::string blank(std::uint16_t row, std::uint16_t col) {
  return record(0x0201, cell_head(row, col));
}
// Writes one format per column, with first and last both included, so columns 1 to 3 give three.
std::string mulblank(std::uint16_t row, std::uint16_t first_col, std::uint16_t last_col) {
  std::string d = u16(row) + u16(first_col);
  for (int c = first_col; c <= last_col; ++c) d += u16(15);
  return record(0x00BE, d + u16(last_col));
}
// Rows take four bytes each and columns two, followed by two zero bytes.
std::string dimensions(std::uint32_t first_row, std::uint32_t last_row, std::uint16_t first_col,
                       std::uint16_t last_col) {
  return record(0x0200, u32(first_row) + u32(last_row) + u16(first_col) + u16(last_col) + u16(0));
}

std::string workbook_stream(std::uint16_t version, const std::string& globals,
                            const std::vector<std::string>& sheets,
                            const std::vector<std::size_t>& stored_order,
                            const std::vector<std::uint16_t>& kinds,
                            const std::vector<std::uint8_t>& visibility) {
  // An empty stored_order keeps the sheets in list order. Otherwise it sets the order in which the
  // substreams follow the globals, while the sheet list itself stays in index order.
  std::vector<std::size_t> order = stored_order;
  if (order.empty()) {
    for (std::size_t i = 0; i < sheets.size(); ++i) order.push_back(i);
  }
  // Sheets are named Sheet1, Sheet2, ... by index. BIFF8 adds a zero flag byte after the length,
  // so "Sheet1" takes 8 bytes there and 7 in earlier versions.
  auto sheet_name = [&](std::size_t i) {
    const std::string name = "Sheet" + std::to_string(i + 1);
    if (version == kBiff8) return u8(static_cast<std::uint8_t>(name.size())) + u8(0) + name;
    return u8(static_cast<std::uint8_t>(name.size())) + name;
  };
  // The sheet list holds each substream's offset, known once the globals' size is.
  std::size_t globals_size = bof(version, kGlobals).size() + globals.size() + eof().size();
  // Each sheet-list record is a 4-byte head, 6 bytes of offset, visibility and type, and the name,
  // so two BIFF8 sheets add 2 × 18 bytes.
  for (std::size_t i = 0; i < sheets.size(); ++i) globals_size += 4 + 6 + sheet_name(i).size();
  std::vector<std::string> substreams(sheets.size());
  std::vector<std::uint32_t> offsets(sheets.size());
  std::size_t at = globals_size;
  // Offsets run in stored order from the end of the globals, so a sheet's offset is the globals'
  // size plus the sizes of the substreams placed before it.
  for (std::size_t i : order) {
    const std::uint16_t kind = kinds.empty() ? kWorksheet : kinds[i];
    substreams[i] = bof(version, kind) + sheets[i] + eof();
    offsets[i] = static_cast<std::uint32_t>(at);
    at += substreams[i].size();
  }
  std::string out = bof(version, kGlobals) + globals;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The sheet list's kinds: worksheet (or dialog sheet), macro sheet, chart, module.
    std::uint8_t type = 0;
    if (!kinds.empty()) {
      type = kinds[i] == kMacroSheet ? 1 : kinds[i] == kChart ? 2 : kinds[i] == kVbModule ? 6 : 0;
    }
    // An empty visibility list makes every sheet visible.
    const std::uint8_t shown = visibility.empty() ? kVisible : visibility[i];
    out += record(0x0085, u32(offsets[i]) + u8(shown) + u8(type) + sheet_name(i));
  }
  out += eof();
  // The substreams are appended in the same order their offsets were counted; any other order
  // would point the sheet list at the wrong bytes.
  for (std::size_t i : order) out += substreams[i];
  return out;
}

// Each FAT sector holds 128 four-byte entries: the entry for sector 130 sits 8 bytes into the
// FAT's second sector.
std::size_t CompoundFile::fat_entry_offset(std::uint32_t sector) const {
  return sector_offset(fat_first + sector / (kSector / 4)) + 4 * (sector % (kSector / 4));
}
// A sector holds four 128-byte entries: entry 5 starts 128 bytes into the directory's second
// sector.
std::size_t CompoundFile::directory_entry_offset(std::uint32_t index) const {
  return sector_offset(directory_first + index / 4) + 128 * (index % 4);
}
// Overwrites four bytes in place, so the size of `bytes` stays as it was.
void CompoundFile::put_u32(std::size_t offset, std::uint32_t v) {
  bytes.replace(offset, 4, u32(v));
}

CompoundFile compound_file(const std::vector<Stream>& streams) {
  CompoundFile cf;
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  for (const auto& s : streams) {
    // Streams under 4096 bytes go into the mini stream in 64-byte units, chained in the mini FAT.
    // Larger streams get 512-byte sectors later, so their start stays 0 until then.
    const bool small = s.data.size() < kMiniCutoff;
    cf.in_mini.push_back(small);
    if (!small) {
      cf.stream_start.push_back(0);
      continue;
    }
    const std::uint32_t first = static_cast<std::uint32_t>(mini.size() / kMiniSector);
    const std::uint32_t n = sectors_for(s.data.size(), kMiniSector);
    // An empty stream has no sectors, so its start is end of chain.
    cf.stream_start.push_back(n == 0 ? kEndOfChain : first);
    for (std::uint32_t i = 0; i < n; ++i)
      mini_fat.push_back(i + 1 == n ? kEndOfChain : first + i + 1);
    mini += s.data;
    pad_to(mini, kMiniSector);
  }
  // The directory needs one entry per stream plus the root, four to a sector, so three streams fit
  // in one sector.
  const std::uint32_t dir_sectors = sectors_for((streams.size() + 1) * 128, kSector);
  const std::uint32_t mini_fat_sectors = sectors_for(mini_fat.size() * 4, kSector);
  const std::uint32_t mini_sectors = sectors_for(mini.size(), kSector);
  std::uint32_t large = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!cf.in_mini[i]) large += sectors_for(streams[i].data.size(), kSector);
  }
  const std::uint32_t others = dir_sectors + mini_fat_sectors + mini_sectors + large;
  std::uint32_t fat_sectors = 1;
  while (fat_sectors * (kSector / 4) < others + fat_sectors) ++fat_sectors;
  // The header lists the FAT sectors itself, with 109 slots, and no further list is built.
  if (fat_sectors > 109) throw std::runtime_error("compound_file: too big for a test file");

  std::vector<std::uint32_t> fat;
  auto chain = [&fat](std::uint32_t n) {
    const std::uint32_t first = static_cast<std::uint32_t>(fat.size());
    for (std::uint32_t i = 0; i < n; ++i) fat.push_back(i + 1 == n ? kEndOfChain : first + i + 1);
    return n == 0 ? kEndOfChain : first;
  };
  // Sectors are handed out in the order the body is written below: FAT, directory, mini FAT, mini
  // stream, then each large stream. The two orders must stay in step.
  cf.fat_first = 0;
  cf.fat_count = fat_sectors;
  for (std::uint32_t i = 0; i < fat_sectors; ++i) fat.push_back(kFatSector);
  cf.directory_first = chain(dir_sectors);
  cf.mini_fat_first = chain(mini_fat_sectors);
  cf.mini_stream_first = chain(mini_sectors);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!cf.in_mini[i]) cf.stream_start[i] = chain(sectors_for(streams[i].data.size(), kSector));
  }
  // Unused entries of the last FAT sector are marked free.
  fat.resize(fat_sectors * (kSector / 4), kFree);

  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header.resize(0x18, '\0');
  // 9 and 6 are the base-2 logarithms of the 512-byte sector and the 64-byte mini sector.
  header += u16(0x3E) + u16(3) + u16(0xFFFE) + u16(9) + u16(6);
  header.resize(0x2C, '\0');
  // Writes the FAT sector count, the first directory sector, a zero, the mini cutoff, the mini
  // FAT's first sector (end of chain when it has none) and its count, then an empty extra FAT
  // list.
  header += u32(fat_sectors) + u32(cf.directory_first) + u32(0) + u32(kMiniCutoff) +
            u32(mini_fat_sectors ? cf.mini_fat_first : kEndOfChain) + u32(mini_fat_sectors) +
            u32(kEndOfChain) + u32(0);
  // The 109 header slots name FAT sectors 0 upward, and the rest are marked free.
  for (std::uint32_t i = 0; i < 109; ++i) header += u32(i < fat_sectors ? i : kFree);

  std::string body;
  for (std::uint32_t v : fat) body += u32(v);
  // The root owns the mini stream. Its size is the 64-byte-padded length, taken before the padding
  // to 512 below, and its child is entry 1.
  std::string dir = directory_entry(u"Root Entry", 5, kFree, streams.empty() ? kFree : 1,
                                    mini_sectors ? cf.mini_stream_first : kEndOfChain,
                                    static_cast<std::uint32_t>(mini.size()));
  for (std::size_t i = 0; i < streams.size(); ++i) {
    std::u16string name(streams[i].name.begin(), streams[i].name.end());
    // Stream i is entry i + 1 and points right to the next entry, so the streams form one chain of
    // right siblings hanging from the root's child.
    const std::uint32_t right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
    dir += directory_entry(name, 2, right, kFree, cf.stream_start[i],
                           static_cast<std::uint32_t>(streams[i].data.size()));
  }
  pad_to(dir, kSector);
  body += dir;
  std::string mf;
  for (std::uint32_t v : mini_fat) mf += u32(v);
  pad_to(mf, kSector);
  body += mf;
  // The mini stream is padded to 512 only here, after the root entry has recorded its size.
  pad_to(mini, kSector);
  body += mini;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (cf.in_mini[i]) continue;
    std::string data = streams[i].data;
    pad_to(data, kSector);
    body += data;
  }
  cf.bytes = header + body;
  return cf;
}

}  // namespace tolvo::testing::xls
