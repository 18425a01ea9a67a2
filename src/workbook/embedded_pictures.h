// The pictures a workbook carries in its photo column: the drawing parts of an xlsx package,
// their relationships and the media they point at, found by plain text search. The result maps
// an anchor's 0-based sheet row minus 1 to the picture's bytes as stored (first found wins).
// Never fails: anything unreadable is skipped, and a file that is not a ZIP package has none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/zip_package.h"

namespace tolvo::workbook {

using PictureMap = std::map<std::uint64_t, std::string>;

PictureMap extract_xlsx_embedded_images(const std::filesystem::path& path, std::uint16_t photo_col);

// The entry's content as text; empty when missing, unopenable, too large or not UTF-8.
std::string read_zip_text(const ZipPackage& zip, const std::string& name);
// The trimmed text between the first "<tag>" and the first "</tag>" after it.
std::optional<std::string> extract_tag(std::string_view text, std::string_view tag);
// The text after the first `name="` up to the next double quote.
std::optional<std::string> extract_attr(std::string_view text, std::string_view name);

}  // namespace tolvo::workbook
