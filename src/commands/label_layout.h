// The label layout: one item as the ZPL II text of one label for a printer at 8 dots per
// millimetre. Pure text work (no file, database or printer), callable from any thread.
//
// Two layouts: the QR layout (a QR symbol of the token at the top left, the name, the code lines
// and the type in a column to its right, sized by the label's size tier) and the Code 128 layout
// (a centred bar code with its interpretation line, the name and the type centred below).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/inventory.h"
#include "domain/label_print_config.h"

namespace tolvo::commands {

// The label text: one ZPL command group a line, every line ended by "\n". `code_type` equal to
// kBarcodeCodeType exactly selects the Code 128 layout; anything else the QR layout.
std::string build_zpl(const InventoryItem& item, const LabelPrintConfig& config,
                      std::string_view code_type);

// `text` with "^", "~" and line feeds (which would start or break ZPL commands) made spaces,
// then trimmed of Unicode white space.
std::string sanitize_zpl(std::string_view text);

// `text` with its white space collapsed; when that has more than `n` characters, its first n - 1
// characters (trimmed at their end) followed by "…".
std::string truncate_chars(std::string_view text, std::size_t n);

// Word wrapping into at most `max_lines` lines of at most `width` characters each, breaking at
// the last space inside each window (inside a word when there is none). Text beyond the last
// line is not printed. Never empty: no text gives the one line "-".
std::vector<std::string> wrap_lines(std::string_view text, std::size_t width,
                                    std::size_t max_lines);

// The lines an asset code prints as in the QR layout, at most `width` characters a line where
// the code allows it: the program's own legacy codes as "QR-" and their six digits, a short code
// as it is, a long one broken at its hyphens or else wrapped.
std::vector<std::string> code_lines(std::string_view code, std::size_t width);

}  // namespace tolvo::commands
