// Reading an XML part of a package as a stream of events (expat), so that what a reader holds
// follows what it keeps rather than the size of the markup. Package parts are distrusted: a
// document type declaration is refused (packages may not carry one, and entity expansion lives
// there), nothing outside the part is ever loaded, and elements nest at most kMaxXmlDepth deep.
// Text is taken as leniently as our readers always took it: each part that is not well-formed
// UTF-8 becomes U+FFFD, and a character that XML cannot carry (a control character, U+FFFE,
// U+FFFF) comes through as its "_xHHHH_" escape, which cell texts decode back to it. A part with
// a UTF-16 byte-order mark (or starting "<" in UTF-16) is read as UTF-16; any other as UTF-8,
// whatever its declaration says. Names come qualified, as written; NamespaceScope tells them by
// the namespace their prefix is bound to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook/zip_package.h"

namespace tolvo::workbook {

// Deep enough for the hundred thousand nested runs that some files carry; beyond it the
// parser's own bookkeeping (about a hundred bytes per open element) would grow with the markup.
inline constexpr std::uint32_t kMaxXmlDepth = 1u << 17;

// The attributes of an element as the parser hands them: qualified names, values with their
// references resolved. Valid only during the call that receives them.
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}
  // The value of the attribute with exactly this qualified name, or none.
  std::optional<std::string_view> find(std::string_view name) const;
  // Calls f(name, value) for each attribute in document order.
  template <class F>
  void for_each(F&& f) const {
    for (const char** p = pairs_; p != nullptr && *p != nullptr; p += 2) f(p[0], p[1]);
  }

 private:
  const char** pairs_;  // name, value, name, value, ..., null
};

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  virtual void open(std::string_view name, const XmlAttributes& attributes) = 0;
  virtual void close(std::string_view name) = 0;
  // Character data (text and CDATA) directly inside the element last opened and not closed,
  // in as many pieces as the parser likes.
  virtual void text(std::string_view piece) = 0;
};

struct XmlStatus {
  ZipFault fault = ZipFault::None;  // the entry could not be read (Missing: there is none)
  std::string parse_error;          // read, but not well-formed: what and where
  bool ill_formed_utf8 = false;     // some of it was not UTF-8 and was read as U+FFFD
  // The bytes the parser went over: the part's text, and again what it rescanned of a token left
  // open at the end of a piece. A few times the part's size, whatever its tokens.
  std::uint64_t scanned = 0;
  bool ok() const { return fault == ZipFault::None && parse_error.empty(); }
};

// Streams the entry `name` (at most `cap` bytes once inflated) through `events`. After a parse
// error no more events come, but the entry is still read to its end, so that a damaged entry
// reports its fault (a checksum, cut data) rather than the garbage it parsed into. What came
// before a fault is parsed to its end all the same, so `parse_error` tells whether that much
// was a whole document.
XmlStatus stream_xml(const ZipPackage& zip, std::string_view name, std::uint64_t cap,
                     XmlEvents& events);

// The namespaces we look for; each has its transitional and its strict form.
namespace xml_ns {
inline constexpr std::string_view kSpreadsheetDrawing =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr std::string_view kSpreadsheetDrawingStrict =
    "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing";
inline constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelationshipsStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
}  // namespace xml_ns

// The part of a qualified name after its prefix.
std::string_view local_name(std::string_view qualified);

// The namespace declarations in force while a stream enters and leaves elements. The parser
// itself is run without namespace processing, which would refuse a part over one undeclared
// prefix; a name whose prefix is not bound here simply has no namespace.
class NamespaceScope {
 public:
  // Call at every element's opening, with its attributes, and at its closing.
  void enter(const XmlAttributes& attributes);
  void leave();

  // The namespace of an element or attribute name of the element last entered and not left:
  // its prefix's binding, the default namespace for an element without prefix, none for an
  // attribute without prefix.
  std::string_view element_ns(std::string_view qualified) const;
  std::string_view attribute_ns(std::string_view qualified) const;

 private:
  std::string_view bound(std::string_view prefix) const;
  // One stack of bindings per prefix ("" for the default namespace); the prefixes declared by
  // the open elements, innermost last, with where each element's own begin.
  std::unordered_map<std::string, std::vector<std::string>> bindings_;
  std::vector<std::string> declared_;
  std::vector<std::size_t> element_starts_;
};

}  // namespace tolvo::workbook
