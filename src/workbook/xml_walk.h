// Walking the XML parts of a package without recursion (a part may nest elements as deep as its
// size allows), and telling elements and attributes apart by their namespace rather than by the
// prefix a writer happened to choose. pugixml parses without recursion but knows no namespaces;
// NamespaceScope follows the declarations while a walk enters and leaves elements.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace tolvo::workbook {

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
inline std::string_view local_name(const pugi::xml_node& n) { return local_name(n.name()); }

// The first child element with that local name, or an empty node.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local);

// The concatenated character data directly inside `n` (text and CDATA children).
std::string own_text(const pugi::xml_node& n);

class NamespaceScope {
 public:
  // Call for every element in document order: before its children, and after them.
  void enter(const pugi::xml_node& element);
  void leave(const pugi::xml_node& element);

  // The namespace of an element or attribute name of the element last entered and not left:
  // its prefix's binding, the default namespace for an element without prefix, none for an
  // attribute without prefix.
  std::string_view element_ns(std::string_view qualified) const;
  std::string_view attribute_ns(std::string_view qualified) const;

 private:
  std::string_view bound(std::string_view prefix) const;
  // One stack of bindings per prefix ("" for the default namespace), and per element the
  // prefixes it declared, so that leaving undoes exactly those.
  std::unordered_map<std::string, std::vector<std::string_view>> bindings_;
  std::vector<std::vector<std::string>> declared_;
};

// Visits the elements of the tree under `root` (itself included) in document order: `enter` is
// called before an element's children (return false to skip them) and `leave` after them, also
// for an element whose children were skipped. No recursion, so depth costs no stack.
template <class Enter, class Leave>
void walk_elements(const pugi::xml_node& root, Enter&& enter, Leave&& leave) {
  auto first_element = [](pugi::xml_node n) {
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    return n;
  };
  if (!root || root.type() != pugi::node_element) return;
  pugi::xml_node n = root;
  bool descend = enter(n);
  for (;;) {
    pugi::xml_node next = descend ? first_element(n.first_child()) : pugi::xml_node();
    if (next) {
      n = next;
      descend = enter(n);
      continue;
    }
    for (;;) {
      leave(n);
      if (n == root) return;
      pugi::xml_node sibling = first_element(n.next_sibling());
      if (sibling) {
        n = sibling;
        descend = enter(n);
        break;
      }
      n = n.parent();
    }
  }
}

// Parses a part's text, keeping white space inside text runs ("Desk " + "lamp"); false with
// pugixml's description in `error` when it is not well-formed.
bool parse_xml(pugi::xml_document& doc, const std::string& text, std::string* error = nullptr);

}  // namespace tolvo::workbook
