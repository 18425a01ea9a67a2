// Finding the parts of an xlsx package the way the package itself says: the package's
// relationships name the workbook, the workbook's relationships name its sheets and shared
// strings. Writers differ in where they put the parts (the package root, "xl/", upper-case
// names) and in how they write targets (relative, absolute, with "." and ".." segments), so
// nothing here assumes a fixed name where a relationship gives one. The parts are read as streams
// (xml_stream), so a part full of markup costs only what is kept of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/xml_stream.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook::xlsx {

// A relationship to a part of the package, with its target resolved to the part's name.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// The part named by `target` from the part `source` ("" for the package itself): an absolute
// target from the package root, a relative one from the source's folder; "." and ".." segments
// resolved (never above the root), "\" read as "/". Without a leading "/".
std::string resolve_target(std::string_view source, std::string_view target);
// The folder of a part with its trailing "/", "" for a part at the root.
std::string_view folder_of(std::string_view part);
// The relationships part of `part`: "xl/workbook.xml" has "xl/_rels/workbook.xml.rels", the
// package itself ("") has "_rels/.rels".
std::string relationships_part(std::string_view part);
// True when the relationship type's last segment is `last` ("/worksheet", "/sharedStrings"),
// whichever schema family (transitional, strict, Microsoft's) the type comes from.
bool has_type(std::string_view type, std::string_view last);

// The relationships of the part `source` ("" for the package itself), from its relationships
// part, in document order; `status` (when given) tells whether that part could be read. Only
// those that the look-ups below can find are listed: none to an external target, and of
// several with the same id and the same type only the first.
std::vector<Relationship> relationships(const ZipPackage& zip, std::string_view source,
                                        XmlStatus* status = nullptr);
const Relationship* first_of_type(const std::vector<Relationship>& rels, std::string_view last);
const Relationship* with_id(const std::vector<Relationship>& rels, std::string_view id);

// Where the workbook is: the target of the package's officeDocument relationship, else
// "xl/workbook.xml". `rels_status` (when given) receives the failure of a package relationships
// part that exists but cannot be read; its absence is no failure.
std::string workbook_part(const ZipPackage& zip, XmlStatus* rels_status = nullptr);

// A sheet as the workbook lists it: its name and relationship id (its `r:id`; empty when it has
// none).
struct ListedSheet {
  std::string name;
  std::string id;
};
// The sheet a user sees first on opening the workbook, which is the one the import reads: the
// first visible worksheet in workbook order (a sheet whose state is "hidden" or "veryHidden" is
// not visible; one whose relationship in `rels`, the workbook's, is of a chart, dialog or macro
// sheet is no worksheet); when no worksheet is visible, the first worksheet; in a workbook of no
// worksheet, its first sheet. None when the workbook lists no sheet.
std::optional<ListedSheet> sheet_to_read(const ZipPackage& zip, std::string_view workbook,
                                         const std::vector<Relationship>& rels, XmlStatus* status);
// The part of that sheet, through the workbook's relationships; empty when the workbook or its
// relationships cannot be read or do not lead to it.
std::string sheet_part_to_read(const ZipPackage& zip, std::string_view workbook);

// The largest XML part we read (a sheet of a million rows stays well below it).
inline constexpr std::uint64_t kMaxXmlPartBytes = 512ull << 20;

}  // namespace tolvo::workbook::xlsx
