#include "workbook/xlsx_package.h"

#include "workbook/xml_walk.h"

namespace tolvo::workbook::xlsx {

namespace {

// The namespace bound to `prefix` at `n`, looking up through its ancestors (shallow parts only).
std::string_view prefix_binding(pugi::xml_node n, std::string_view prefix) {
  const std::string attr = "xmlns:" + std::string(prefix);
  for (; n; n = n.parent()) {
    if (auto a = n.attribute(attr.c_str())) return a.value();
  }
  return {};
}

bool is_relationships_ns(std::string_view ns) {
  return ns == xml_ns::kRelationships || ns == xml_ns::kRelationshipsStrict;
}

}  // namespace

std::string_view folder_of(std::string_view part) {
  auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
}

std::string resolve_target(std::string_view source, std::string_view target) {
  std::string joined;
  if (!target.empty() && (target.front() == '/' || target.front() == '\\')) {
    joined = std::string(target);
  } else {
    joined = std::string(folder_of(source)) + std::string(target);
  }
  for (char& c : joined) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) out += '/';
    out += segments[i];
  }
  return out;
}

std::string relationships_part(std::string_view part) {
  std::string_view folder = folder_of(part);
  return std::string(folder) + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

bool has_type(const Relationship& rel, std::string_view last) {
  std::string_view type = rel.type;
  return type.size() > last.size() && type.substr(type.size() - last.size()) == last &&
         type[type.size() - last.size() - 1] == '/';
}

XmlPart load_xml(const ZipPackage& zip, std::string_view name, std::uint64_t cap) {
  XmlPart part;
  ZipRead text = zip.read(name, cap);
  part.fault = text.fault;
  if (!text.ok()) return part;
  if (!parse_xml(part.doc, text.bytes, &part.parse_error) && part.parse_error.empty()) {
    part.parse_error = "not well-formed";
  }
  return part;
}

std::vector<Relationship> relationships(const pugi::xml_document& rels, std::string_view source) {
  std::vector<Relationship> out;
  for (auto r : rels.document_element().children()) {
    if (r.type() != pugi::node_element || local_name(r) != "Relationship") continue;
    Relationship rel;
    rel.id = r.attribute("Id").value();
    rel.type = r.attribute("Type").value();
    rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
    std::string_view target = r.attribute("Target").value();
    rel.target = rel.external ? std::string(target) : resolve_target(source, target);
    out.push_back(std::move(rel));
  }
  return out;
}

const Relationship* first_of_type(const std::vector<Relationship>& rels, std::string_view last) {
  for (const auto& rel : rels) {
    if (!rel.external && has_type(rel, last)) return &rel;
  }
  return nullptr;
}

const Relationship* with_id(const std::vector<Relationship>& rels, std::string_view id) {
  for (const auto& rel : rels) {
    if (!rel.external && rel.id == id) return &rel;
  }
  return nullptr;
}

std::string workbook_part(const ZipPackage& zip, ZipFault* rels_fault,
                          std::string* rels_parse_error) {
  static constexpr char kDefault[] = "xl/workbook.xml";
  XmlPart rels = load_xml(zip, relationships_part(""), kMaxXmlPartBytes);
  if (rels.fault != ZipFault::None && rels.fault != ZipFault::Missing && rels_fault != nullptr) {
    *rels_fault = rels.fault;
  }
  if (!rels.parse_error.empty() && rels_parse_error != nullptr) {
    *rels_parse_error = rels.parse_error;
  }
  if (!rels.ok()) return kDefault;
  const auto list = relationships(rels.doc, "");
  const Relationship* doc = first_of_type(list, "officeDocument");
  return doc != nullptr && !doc->target.empty() ? doc->target : kDefault;
}

std::string first_sheet_id(const pugi::xml_document& workbook) {
  pugi::xml_node sheet = child(child(workbook.document_element(), "sheets"), "sheet");
  if (!sheet) return {};
  std::string fallback;
  for (auto a : sheet.attributes()) {
    std::string_view name = a.name();
    auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "id") continue;
    if (is_relationships_ns(prefix_binding(sheet, name.substr(0, colon)))) return a.value();
    if (fallback.empty()) fallback = a.value();
  }
  return fallback;
}

}  // namespace tolvo::workbook::xlsx
