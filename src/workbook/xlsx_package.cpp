#include "workbook/xlsx_package.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tolvo::workbook::xlsx {

namespace {

bool is_relationships_ns(std::string_view ns) {
  return ns == xml_ns::kRelationships || ns == xml_ns::kRelationshipsStrict;
}

// The `Relationship` children of the root element that a look-up can find: the first of each
// id and the first of each type, and none that points outside the package. A part of many
// repeated (or empty) elements then costs what it names, not its markup.
class RelationshipsReader final : public XmlEvents {
 public:
  RelationshipsReader(std::string_view source, std::vector<Relationship>& out)
      : source_(source), out_(out) {}

  void open(std::string_view name, const XmlAttributes& attributes) override {
    if (++depth_ != 2 || local_name(name) != "Relationship") return;
    if (attributes.find("TargetMode") == "External") return;
    const std::string_view id = attributes.find("Id").value_or("");
    const std::string_view type = attributes.find("Type").value_or("");
    const bool new_id = remember(ids_, id);
    const bool new_type = remember(types_, type);
    if (!new_id && !new_type) return;
    out_.push_back({std::string(id), std::string(type),
                    resolve_target(source_, attributes.find("Target").value_or(""))});
  }
  void close(std::string_view) override { --depth_; }
  void text(std::string_view) override {}

 private:
  std::string_view source_;
  std::vector<Relationship>& out_;
  // Looked up by view, so a repeated name costs no allocation.
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Names = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

  static bool remember(Names& names, std::string_view name) {
    if (names.find(name) != names.end()) return false;
    names.emplace(name);
    return true;
  }

  Names ids_, types_;
  int depth_ = 0;
};

// A sheet of the workbook that is no worksheet: a chart, dialog or macro sheet, told by the type
// of the relationship that leads to it.
bool is_other_sheet_kind(const Relationship& rel) {
  for (std::string_view kind : {"chartsheet", "dialogsheet", "xlMacrosheet", "xlIntlMacrosheet"}) {
    if (has_type(rel.type, kind)) return true;
  }
  return false;
}

// The `sheet` children of the root's first `sheets`, in workbook order, each told by its `state`
// and the relationship its `r:id` names. Only the choices are kept, so a workbook listing many
// sheets costs what one does.
class SheetChoiceReader final : public XmlEvents {
 public:
  // The relationships by id (the first of each, as with_id finds it), so that a workbook of many
  // sheets and relationships is told apart in time that follows its size.
  explicit SheetChoiceReader(const std::vector<Relationship>& rels) {
    for (const auto& rel : rels) by_id_.emplace(rel.id, &rel);
  }

  std::optional<ListedSheet> chosen() const {
    if (first_visible_worksheet_) return first_visible_worksheet_;
    if (first_worksheet_) return first_worksheet_;
    return first_sheet_;
  }

  void open(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    scope_.enter(attributes);
    if (first_visible_worksheet_) return;
    const std::string_view local = local_name(name);
    if (depth_ == 2 && !sheets_seen_ && local == "sheets") {
      sheets_seen_ = in_sheets_ = true;
    } else if (depth_ == 3 && in_sheets_ && local == "sheet") {
      consider(attributes);
    }
  }
  void close(std::string_view) override {
    if (depth_ == 2) in_sheets_ = false;
    scope_.leave();
    --depth_;
  }
  void text(std::string_view) override {}

 private:
  void consider(const XmlAttributes& attributes) {
    ListedSheet sheet{std::string(attributes.find("name").value_or("")),
                      relationship_id(attributes)};
    const std::string_view state = attributes.find("state").value_or("");
    const bool visible = state != "hidden" && state != "veryHidden";
    const auto rel = by_id_.find(sheet.id);
    const bool worksheet = rel == by_id_.end() || !is_other_sheet_kind(*rel->second);
    if (worksheet && visible) {
      first_visible_worksheet_ = sheet;
    } else if (worksheet && !first_worksheet_) {
      first_worksheet_ = sheet;
    }
    if (!first_sheet_) first_sheet_ = std::move(sheet);
  }

  // Its id is the first "prefix:id" whose prefix is bound to the relationships namespace, else
  // the first non-empty "prefix:id" of any namespace.
  std::string relationship_id(const XmlAttributes& attributes) const {
    std::optional<std::string> found;
    std::string fallback;
    attributes.for_each([&](std::string_view n, std::string_view value) {
      auto colon = n.find(':');
      if (found || colon == std::string_view::npos || n.substr(colon + 1) != "id") return;
      if (is_relationships_ns(scope_.attribute_ns(n))) {
        found = value;
      } else if (fallback.empty()) {
        fallback = value;
      }
    });
    return found.value_or(fallback);
  }

  std::unordered_map<std::string_view, const Relationship*> by_id_;
  NamespaceScope scope_;
  int depth_ = 0;
  bool sheets_seen_ = false;
  bool in_sheets_ = false;
  std::optional<ListedSheet> first_sheet_, first_worksheet_, first_visible_worksheet_;
};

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

bool has_type(std::string_view type, std::string_view last) {
  return type.size() > last.size() && type.substr(type.size() - last.size()) == last &&
         type[type.size() - last.size() - 1] == '/';
}

std::vector<Relationship> relationships(const ZipPackage& zip, std::string_view source,
                                        XmlStatus* status) {
  std::vector<Relationship> out;
  RelationshipsReader reader(source, out);
  const XmlStatus read = stream_xml(zip, relationships_part(source), kMaxXmlPartBytes, reader);
  if (status != nullptr) *status = read;
  if (!read.ok()) out.clear();
  return out;
}

const Relationship* first_of_type(const std::vector<Relationship>& rels, std::string_view last) {
  for (const auto& rel : rels) {
    if (has_type(rel.type, last)) return &rel;
  }
  return nullptr;
}

const Relationship* with_id(const std::vector<Relationship>& rels, std::string_view id) {
  for (const auto& rel : rels) {
    if (rel.id == id) return &rel;
  }
  return nullptr;
}

std::string workbook_part(const ZipPackage& zip, XmlStatus* rels_status) {
  static constexpr char kDefault[] = "xl/workbook.xml";
  XmlStatus status;
  const auto list = relationships(zip, "", &status);
  if (status.fault == ZipFault::Missing) return kDefault;
  if (rels_status != nullptr) *rels_status = status;
  const Relationship* doc = first_of_type(list, "officeDocument");
  return doc != nullptr && !doc->target.empty() ? doc->target : kDefault;
}

std::optional<ListedSheet> sheet_to_read(const ZipPackage& zip, std::string_view workbook,
                                         const std::vector<Relationship>& rels, XmlStatus* status) {
  SheetChoiceReader reader(rels);
  *status = stream_xml(zip, workbook, kMaxXmlPartBytes, reader);
  return reader.chosen();
}

std::string sheet_part_to_read(const ZipPackage& zip, std::string_view workbook) {
  XmlStatus status;
  const auto rels = relationships(zip, workbook, &status);
  if (!status.ok()) return {};
  const auto sheet = sheet_to_read(zip, workbook, rels, &status);
  if (!status.ok() || !sheet || sheet->id.empty()) return {};
  const Relationship* rel = with_id(rels, sheet->id);
  return rel == nullptr ? std::string() : rel->target;
}

}  // namespace tolvo::workbook::xlsx
