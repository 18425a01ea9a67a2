/*
 * Helpers over a parsed pugixml tree: matching elements by local name whatever their prefix,
 * gathering an element's own text, and parsing a part's text. NamespaceScope keeps one stack of
 * bindings per prefix, and for each entered element the prefixes that element declared. enter
 * pushes them and leave pops exactly those, so calls must pair up in document order as
 * walk_elements makes them, and lookups answer for the element last entered. The bindings are
 * views into the document's attribute values, so the document must outlive the scope's use.
 */
#include "workbook/xml_walk.h"

namespace tolvo::workbook {

namespace {

std::string_view prefix_of(std::string_view qualified) {
  auto colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

}  // namespace

std::string_view local_name(std::string_view qualified) {
  auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Only element children count, compared by local name, so "xdr:pic" and "pic" both match "pic";
// with no match the empty node comes back, which tests false.
pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
  for (auto c : n.children()) {
    if (c.type() == pugi::node_element && local_name(c) == local) return c;
  }
  return {};
}

std::string own_text(const pugi::xml_node& n) {
  std::string out;
  for (auto c : n.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
  return out;
}

void NamespaceScope::enter(const pugi::xml_node& element) {
  std::vector<std::string> declared;
  for (auto a : element.attributes()) {
    std::string_view name = a.name();
    std::string prefix;
    if (name == "xmlns") {
      prefix = "";
    } else if (name.substr(0, 6) == "xmlns:") {
      prefix = std::string(name.substr(6));
    } else {
      continue;
    }
    bindings_[prefix].push_back(a.value());
    declared.push_back(std::move(prefix));
  }
  declared_.push_back(std::move(declared));
}

// An element that declared nothing still pushed an empty list in enter, so each leave pops that
// element's own list.
void NamespaceScope::leave(const pugi::xml_node&) {
  if (declared_.empty()) return;
  for (const auto& prefix : declared_.back()) {
    auto it = bindings_.find(prefix);
    if (it != bindings_.end() && !it->second.empty()) it->second.pop_back();
  }
  declared_.pop_back();
}

std::string_view NamespaceScope::bound(std::string_view prefix) const {
  auto it = bindings_.find(std::string(prefix));
  if (it == bindings_.end() || it->second.empty()) return {};
  return it->second.back();
}

std::string_view NamespaceScope::element_ns(std::string_view qualified) const {
  return bound(prefix_of(qualified));
}

std::string_view NamespaceScope::attribute_ns(std::string_view qualified) const {
  std::string_view prefix = prefix_of(qualified);
  if (prefix.empty()) return {};
  return bound(prefix);
}

bool parse_xml(pugi::xml_document& doc, const std::string& text, std::string* error) {
  auto parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!parsed && error != nullptr) *error = parsed.description();
  return static_cast<bool>(parsed);
}

}  // namespace tolvo::workbook
