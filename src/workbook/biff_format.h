// The layout of the BIFF8 (Excel 97-2003) and BIFF5 (Excel 5/95) records that the .xls reader
// reads from a Workbook or Book stream: record types, the fixed part of each record in field
// order, and the flags and codes inside them. Only the .xls reader uses it; constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvo::workbook::biff {

// Every record: type (u16), data length (u16), then the data. Data longer than one record holds
// runs on in CONTINUE records right after it.
inline constexpr std::size_t kRecordHeaderBytes = 4;

// Record types.
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kString = 0x0207;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kBof = 0x0809;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kWsBool = 0x0081;

// Older ids that some writers still put into BIFF5 and BIFF8 sheets, and other readers accept:
// FORMULA as BIFF3 and BIFF4 numbered it (the same layout as kFormula), STRING as BIFF2 numbered
// it (the layout of the file's own STRING), and the cell records of BIFF2, which keep their own
// layout (see below).
inline constexpr std::uint16_t kFormulaBiff3 = 0x0206;
inline constexpr std::uint16_t kFormulaBiff4 = 0x0406;
inline constexpr std::uint16_t kStringBiff2 = 0x0007;
inline constexpr std::uint16_t kIntegerBiff2 = 0x0002;
inline constexpr std::uint16_t kNumberBiff2 = 0x0003;
inline constexpr std::uint16_t kLabelBiff2 = 0x0004;
inline constexpr std::uint16_t kBoolErrBiff2 = 0x0005;

// BOF: version (u16), substream kind (u16), then build fields the reader does not need.
inline constexpr std::uint16_t kBiff8Version = 0x0600;
inline constexpr std::uint16_t kBiff5Version = 0x0500;
inline constexpr std::uint16_t kGlobalsKind = 0x0005;
inline constexpr std::uint16_t kVbModuleKind = 0x0006;
inline constexpr std::uint16_t kWorksheetKind = 0x0010;  // a worksheet or a dialog sheet
inline constexpr std::uint16_t kChartKind = 0x0020;
inline constexpr std::uint16_t kMacroSheetKind = 0x0040;

// BOUNDSHEET: the stream position of the sheet's BOF (u32), its visibility (u8), its kind (u8),
// then its name: a character count (u8) and, in BIFF8, an option byte (kStringWide) before the
// characters; in BIFF5 that many bytes in the workbook's code page.
inline constexpr std::uint8_t kSheetVisibilityBits = 0x03;  // 0 visible, 1 hidden, 2 very hidden
inline constexpr std::uint8_t kSheetVisible = 0;
inline constexpr std::uint8_t kWorksheetOrDialog = 0;  // the kinds besides: macro, chart, module
// WSBOOL, early in a sheet's substream: option flags (u16), among them the one of a dialog sheet.
inline constexpr std::uint16_t kWsBoolDialog = 0x0010;
// CODEPAGE: the code page (u16).
// SST: total references (u32), distinct strings (u32), then the strings.

// Cell records begin with row (u16), column (u16) and cell format index (u16); then
//   NUMBER    the value (f64)
//   RK        the value (u32, RK-encoded)
//   LABELSST  the shared string's index (u32)
//   LABEL, RSTRING  the text (a string; RSTRING then its formatting runs)
//   BOOLERR   the value (u8), whether it is an error code (u8)
//   FORMULA   the cached result (8 bytes), flags (u16), a reserved u32, then the formula
inline constexpr std::size_t kCellFormatBytes = 2;
// BIFF2 cell records begin with row (u16), column (u16) and three bytes of cell attributes; then
//   INTEGER   the value (u16, unsigned)
//   NUMBER    the value (f64)
//   LABEL     the text: a byte count (u8) and that many 8-bit characters
//   BOOLERR   as BOOLERR above
inline constexpr std::size_t kBiff2CellAttributeBytes = 3;
inline constexpr std::size_t kFormulaTailBytes = 2 + 4;  // flags, reserved: present in any
// MULRK: row (u16), first column (u16), then per cell its format index (u16) and RK value
// (u32), then the last column (u16). A record holds at least one cell.
inline constexpr std::size_t kMulRkCellBytes = kCellFormatBytes + 4;
inline constexpr std::size_t kMulRkLastColumnBytes = 2;

// RK values: the top 30 bits of an integer or of a float's high half; flag bits below them.
inline constexpr std::uint32_t kRkDividedBy100 = 0x1;
inline constexpr std::uint32_t kRkInteger = 0x2;
inline constexpr std::uint32_t kRkFlagBits = kRkDividedBy100 | kRkInteger;

// FORMULA's cached result: a float, or, when its last two bytes are this marker, a special
// value: its kind (u8), a reserved byte, its value (u8), three reserved bytes, the marker.
inline constexpr std::size_t kFormulaResultBytes = 8;
inline constexpr std::size_t kSpecialReservedAfterKind = 1;
inline constexpr std::size_t kSpecialReservedAfterValue = 3;
inline constexpr std::uint16_t kSpecialResultMarker = 0xFFFF;
inline constexpr std::uint8_t kTextResult = 0;  // the text comes in the STRING record after it
inline constexpr std::uint8_t kBooleanResult = 1;
inline constexpr std::uint8_t kErrorResult = 2;
inline constexpr std::uint8_t kEmptyTextResult = 3;

// A BIFF8 string: character count (u16), option flags (u8), [rich-text run count (u16)],
// [phonetic block size (u32)], the characters, [the runs, 4 bytes each], [the phonetic block].
// STRING and LABEL data and SST items are such strings; in BIFF5 a LABEL's or STRING's text is
// a byte count (u16) and that many bytes in the workbook's code page.
inline constexpr std::uint8_t kStringWide = 0x01;      // two bytes a character, else one
inline constexpr std::uint8_t kStringPhonetic = 0x04;  // a phonetic block follows
inline constexpr std::uint8_t kStringRich = 0x08;      // formatting runs follow
inline constexpr std::size_t kRichRunBytes = 4;

// Error codes of BOOLERR and of FORMULA results.
inline constexpr std::uint8_t kErrorNull = 0x00;
inline constexpr std::uint8_t kErrorDiv0 = 0x07;
inline constexpr std::uint8_t kErrorValue = 0x0F;
inline constexpr std::uint8_t kErrorRef = 0x17;
inline constexpr std::uint8_t kErrorName = 0x1D;
inline constexpr std::uint8_t kErrorNum = 0x24;
inline constexpr std::uint8_t kErrorNa = 0x2A;
inline constexpr std::uint8_t kErrorGettingData = 0x2B;

// CODEPAGE's UTF-16 code page: the one whose texts are not a superset of ASCII.
inline constexpr std::uint16_t kCodePageUtf16 = 1200;

}  // namespace tolvo::workbook::biff
