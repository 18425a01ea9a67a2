// The layout of a compound file (OLE2 structured storage, the container of .xls workbooks and of
// password-protected xlsx packages): its header, sector numbers and directory entries, field by
// field in file order. Only the compound-file reader uses it; constants only, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvo::workbook::cfb {

inline constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The header fills the file's first 512 bytes; sector 0 follows it. Fields in file order (the
// offset in the file, then what they hold):
inline constexpr std::size_t kHeaderBytes = 512;
// 0x00 signature, 0x08 class id (16 bytes, zero), 0x18 minor and 0x1A major version,
// 0x1C byte order mark: nothing the reader needs before the sector shift.
inline constexpr std::size_t kHeaderLeadBytes = 0x1E;
// 0x1E sector shift (u16): sectors are 1 << shift bytes, 512 (version 3) or 4,096 (version 4).
inline constexpr std::uint16_t kSectorShiftV3 = 9;
inline constexpr std::uint16_t kSectorShiftV4 = 12;
inline constexpr std::uint32_t kSectorSizeV3 = 1u << kSectorShiftV3;
// 0x20 mini sector shift (u16): always 6, mini sectors of 64 bytes.
inline constexpr std::uint16_t kMiniSectorShift = 6;
inline constexpr std::uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
// 0x22 six reserved bytes, 0x28 directory sector count (u32, zero in version 3).
inline constexpr std::size_t kHeaderReservedBytes = 6 + 4;
// 0x2C allocation table (FAT) sector count (u32), 0x30 first directory sector (u32),
// 0x34 transaction signature (u32, unused).
inline constexpr std::size_t kTransactionSignatureBytes = 4;
// 0x38 mini stream cutoff (u32): smaller streams live in the mini stream; 0x3C first mini FAT
// sector (u32), 0x40 mini FAT sector count (u32; the chain's end decides).
inline constexpr std::size_t kMiniFatCountBytes = 4;
// 0x44 first DIFAT sector (u32), 0x48 DIFAT sector count (u32; the chain's end decides).
inline constexpr std::size_t kDifatCountBytes = 4;
// 0x4C the first 109 FAT sector numbers (u32 each), to the header's end.
inline constexpr std::size_t kHeaderDifatEntries = 109;
static_assert(kHeaderLeadBytes + 2 + 2 + kHeaderReservedBytes + 4 + 4 + kTransactionSignatureBytes +
                  4 + 4 + kMiniFatCountBytes + 4 + kDifatCountBytes + 4 * kHeaderDifatEntries ==
              kHeaderBytes);

// A sector of the allocation tables holds u32 sector numbers; a DIFAT sector's last one names
// the next DIFAT sector.
inline constexpr std::uint32_t kSectorNumberBytes = 4;
// Sector numbers above this mark chain ends and table sectors, never data.
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;  // DIFSECT
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;    // FATSECT
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;   // ENDOFCHAIN
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;   // FREESECT

// A directory entry: 128 bytes, four to a version 3 sector. Fields in entry order:
inline constexpr std::size_t kDirectoryEntryBytes = 128;
// 0x00 the name, UTF-16LE with its terminating NUL (64 bytes at most), 0x40 its length in bytes
// with the NUL (u16).
inline constexpr std::size_t kEntryNameBytes = 64;
// 0x42 object type (u8), 0x43 red-black colour (u8).
inline constexpr std::size_t kEntryColourBytes = 1;
// 0x44 left sibling, 0x48 right sibling, 0x4C child (u32 entry numbers).
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;  // NOSTREAM
// 0x50 class id (16 bytes), 0x60 state bits (u32), 0x64 creation and 0x6C modification times
// (8 bytes each).
inline constexpr std::size_t kEntryClassAndTimesBytes = 16 + 4 + 8 + 8;
// 0x74 first sector (u32), 0x78 stream size (u64; version 3 files keep only the low half).
static_assert(kEntryNameBytes + 2 + 1 + kEntryColourBytes + 3 * 4 + kEntryClassAndTimesBytes + 4 +
                  8 ==
              kDirectoryEntryBytes);

// Object types.
inline constexpr std::uint8_t kUnusedObject = 0;
inline constexpr std::uint8_t kStorageObject = 1;
inline constexpr std::uint8_t kStreamObject = 2;
inline constexpr std::uint8_t kRootStorageObject = 5;

}  // namespace tolvo::workbook::cfb
