// Finding the parts of an xlsx package the way the package itself says: the package's
// relationships name the workbook, the workbook's relationships name its sheets and shared
// strings. Writers differ in where they put the parts (the package root, "xl/", upper-case
// names) and in how they write targets (relative, absolute, with "." and ".." segments), so
// nothing here assumes a fixed name where a relationship gives one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "workbook/zip_package.h"

namespace tolvo::workbook::xlsx {

// A relationship with its target resolved to a part name (or kept as written when external).
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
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
bool has_type(const Relationship& rel, std::string_view last);

// An XML part read and parsed. `fault` tells why it could not be read; `parse_error` is set when
// it was read but is not well-formed.
struct XmlPart {
  pugi::xml_document doc;
  ZipFault fault = ZipFault::None;
  std::string parse_error;
  bool ok() const { return fault == ZipFault::None && parse_error.empty(); }
};
XmlPart load_xml(const ZipPackage& zip, std::string_view name, std::uint64_t cap);

// The relationships of `source`, in document order; empty when it has none or they cannot be
// read.
std::vector<Relationship> relationships(const pugi::xml_document& rels, std::string_view source);
const Relationship* first_of_type(const std::vector<Relationship>& rels, std::string_view last);
const Relationship* with_id(const std::vector<Relationship>& rels, std::string_view id);

// Where the workbook is: the target of the package's officeDocument relationship, else
// "xl/workbook.xml". `rels_fault` (when given) receives the fault of a package relationships
// part that exists but cannot be read.
std::string workbook_part(const ZipPackage& zip, ZipFault* rels_fault = nullptr,
                          std::string* rels_parse_error = nullptr);

// The relationship id of the workbook's first sheet in workbook order (its `r:id`); empty when
// the workbook lists no sheet.
std::string first_sheet_id(const pugi::xml_document& workbook);

// The largest XML part we read whole (a sheet of a million rows stays well below it).
inline constexpr std::uint64_t kMaxXmlPartBytes = 512ull << 20;

}  // namespace tolvo::workbook::xlsx
