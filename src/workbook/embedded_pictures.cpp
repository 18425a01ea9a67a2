#include "workbook/embedded_pictures.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "lib/text.h"
#include "lib/utf8.h"
#include "workbook/xlsx_package.h"
#include "workbook/xlsx_reader.h"
#include "workbook/xml_walk.h"

namespace tolvo::workbook {

namespace {

constexpr std::uint64_t kMaxPartBytes = 64ull << 20;
// One picture, and all pictures of one import together, held in memory at most.
constexpr std::uint64_t kMaxPictureBytes = 64ull << 20;
constexpr std::uint64_t kMaxAllPicturesBytes = 1ull << 30;
// Where an anchor's row or column is not a number.
constexpr std::uint32_t kUnreadableCoordinate = 9999;

template <class T>
T number_or_fallback(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return static_cast<T>(kUnreadableCoordinate);
  }
  return v;
}

std::optional<std::uint64_t> index_in(std::string_view s) {
  s = text::trim(s);
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool is_drawing_ns(std::string_view ns) {
  return ns == xml_ns::kSpreadsheetDrawing || ns == xml_ns::kSpreadsheetDrawingStrict;
}

bool is_relationships_ns(std::string_view ns) {
  return ns == xml_ns::kRelationships || ns == xml_ns::kRelationshipsStrict;
}

std::optional<pugi::xml_document> parse(const std::string& text) {
  pugi::xml_document doc;
  if (text.empty() || !parse_xml(doc, text)) return std::nullopt;
  return doc;
}

std::optional<pugi::xml_document> parse_part(const ZipPackage& zip, const std::string& name) {
  return parse(read_zip_text(zip, name));
}

// (sheet row, embed id) of the anchors in the photo column, in the order the rules give.
using AnchorList = std::vector<std::pair<std::uint32_t, std::string>>;

// One pass over the drawing in document order, so the cost follows the part's size however
// its anchors nest. An anchor's from-cell is its own `from` child; its picture is the first
// relationship id (`r:embed`) anywhere inside it.
AnchorList photo_column_anchors(const pugi::xml_document& drawing, std::uint16_t photo_col) {
  struct Anchor {
    pugi::xml_node node;
    bool two_cell = false;
    bool has_from = false;
    std::optional<std::string> col, row, embed;
  };
  std::vector<Anchor> found;  // in the order the anchors open
  std::vector<std::size_t> open;
  std::vector<std::size_t> awaiting_embed;  // open anchors that have met no embed id yet
  NamespaceScope scope;

  auto enter = [&](const pugi::xml_node& n) {
    scope.enter(n);
    if (is_drawing_ns(scope.element_ns(n.name()))) {
      std::string_view local = local_name(n);
      if (local == "twoCellAnchor" || local == "oneCellAnchor") {
        found.push_back({n, local == "twoCellAnchor", false, {}, {}, {}});
        open.push_back(found.size() - 1);
        awaiting_embed.push_back(found.size() - 1);
      } else if (local == "from" && !open.empty() && found[open.back()].node == n.parent() &&
                 !found[open.back()].has_from) {
        Anchor& a = found[open.back()];
        a.has_from = true;
        for (auto c : n.children()) {
          if (c.type() != pugi::node_element || !is_drawing_ns(scope.element_ns(c.name()))) {
            continue;
          }
          std::string_view part = local_name(c);
          if (part == "col" && !a.col) a.col = text::trimmed(own_text(c));
          if (part == "row" && !a.row) a.row = text::trimmed(own_text(c));
        }
      }
    }
    if (!awaiting_embed.empty()) {
      for (auto attr : n.attributes()) {
        if (local_name(attr.name()) == "embed" &&
            is_relationships_ns(scope.attribute_ns(attr.name()))) {
          for (std::size_t i : awaiting_embed) found[i].embed = attr.value();
          awaiting_embed.clear();
          break;
        }
      }
    }
    return true;
  };
  auto leave = [&](const pugi::xml_node& n) {
    if (!open.empty() && found[open.back()].node == n) {
      if (!awaiting_embed.empty() && awaiting_embed.back() == open.back()) {
        awaiting_embed.pop_back();
      }
      open.pop_back();
    }
    scope.leave(n);
  };
  walk_elements(drawing.document_element(), enter, leave);

  AnchorList out;
  for (bool two_cell : {true, false}) {
    for (const Anchor& a : found) {
      if (a.two_cell != two_cell || !a.has_from || !a.col || !a.row || !a.embed) continue;
      if (number_or_fallback<std::uint16_t>(*a.col) != photo_col) continue;
      out.emplace_back(number_or_fallback<std::uint32_t>(*a.row), *a.embed);
    }
  }
  return out;
}

// What a relationship points at: the part its target names, and the last segment of the
// target, under which the media folder "xl/media/" is tried when that part is missing.
struct MediaTarget {
  std::string part;
  std::string file_name;
};

std::map<std::string, MediaTarget> media_targets(const pugi::xml_document& rels,
                                                 std::string_view source) {
  std::map<std::string, MediaTarget> out;
  for (auto r : rels.document_element().children()) {
    if (r.type() != pugi::node_element || local_name(r) != "Relationship") continue;
    std::string_view id = r.attribute("Id").value();
    std::string_view target = r.attribute("Target").value();
    if (!r.attribute("Id") || !r.attribute("Target")) continue;
    const bool external = std::string_view(r.attribute("TargetMode").value()) == "External";
    auto slash = target.find_last_of("/\\");
    out[std::string(id)] = {
        external ? std::string() : xlsx::resolve_target(source, target),
        std::string(slash == std::string_view::npos ? target : target.substr(slash + 1))};
  }
  return out;
}

// Collects pictures under their keys, first come first kept, within the memory bound.
class Collector {
 public:
  Collector(const ZipPackage& zip, PictureMap& pictures) : zip_(zip), pictures_(pictures) {}

  bool has(std::uint64_t key) const { return pictures_.count(key) != 0; }

  void add(std::uint64_t key, const MediaTarget& media) {
    if (has(key)) return;
    ZipRead bytes{ZipFault::Missing, {}};
    if (!media.part.empty()) bytes = zip_.read(media.part, kMaxPictureBytes);
    if (bytes.fault == ZipFault::Missing) {
      bytes = zip_.read("xl/media/" + media.file_name, kMaxPictureBytes);
    }
    if (!bytes.ok() || held_ + bytes.bytes.size() > kMaxAllPicturesBytes) return;
    held_ += bytes.bytes.size();
    pictures_.emplace(key, std::move(bytes.bytes));
  }

 private:
  const ZipPackage& zip_;
  PictureMap& pictures_;
  std::uint64_t held_ = 0;
};

void add_anchored_pictures(const ZipPackage& zip, const std::string& book, std::uint16_t photo_col,
                           Collector& pictures) {
  // Drawing parts by name, in package order, beside the workbook ("xl/drawings/drawing1.xml").
  const std::string prefix =
      ZipPackage::normalise(std::string(xlsx::folder_of(book))) + "drawings/drawing";
  std::vector<std::string> drawings;
  for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
    auto name = zip.name_at(i);
    if (!name) continue;
    std::string normal = ZipPackage::normalise(*name);
    if (normal.rfind(prefix, 0) != 0 || !ends_with(normal, ".xml") ||
        normal.find("/_rels/") != std::string::npos) {
      continue;
    }
    drawings.push_back(std::move(normal));
  }

  for (const auto& drawing_name : drawings) {
    auto drawing = parse_part(zip, drawing_name);
    auto rels = parse_part(zip, xlsx::relationships_part(drawing_name));
    if (!drawing || !rels) continue;
    const auto media = media_targets(*rels, drawing_name);
    for (const auto& [row, embed] : photo_column_anchors(*drawing, photo_col)) {
      if (row == 0) continue;
      auto target = media.find(embed);
      if (target == media.end()) continue;
      pictures.add(row - 1u, target->second);
    }
  }
}

// Pictures placed in cells ("Place in cell"): a cell's `vm` is a 1-based index into the value
// metadata, whose rich-value record points (through the future metadata's `rvb`) at a rich
// value; an image's rich value holds an index into the rich-value relationships, which name the
// media part. The parts are found through the workbook's relationships, else by the names
// Excel gives them.
class CellPictures {
 public:
  // Reads the parts; `empty()` when the workbook has no picture in a cell.
  CellPictures(const ZipPackage& zip, const std::string& book,
               const std::vector<xlsx::Relationship>& book_rels) {
    const std::string folder(xlsx::folder_of(book));
    auto named = [&](std::string_view type, const char* fallback) {
      const xlsx::Relationship* rel = xlsx::first_of_type(book_rels, type);
      return rel != nullptr ? rel->target : folder + fallback;
    };
    auto metadata = parse_part(zip, named("sheetMetadata", "metadata.xml"));
    if (!metadata || !read_value_metadata(metadata->document_element())) return;
    values_ = parse_part(zip, named("rdRichValue", "richData/rdrichvalue.xml"));
    const std::string rel_list_name = named("richValueRel", "richData/richValueRel.xml");
    auto rel_list = parse_part(zip, rel_list_name);
    auto rel_targets = parse_part(zip, xlsx::relationships_part(rel_list_name));
    if (!values_ || !rel_list || !rel_targets) return;
    for (auto rv : values_->document_element().children()) {
      if (rv.type() == pugi::node_element && local_name(rv) == "rv") rich_values_.push_back(rv);
    }
    if (auto structures =
            parse_part(zip, named("rdRichValueStructure", "richData/rdrichvaluestructure.xml"))) {
      read_structures(structures->document_element());
    }
    for (auto rel : rel_list->document_element().children()) {
      if (rel.type() != pugi::node_element || local_name(rel) != "rel") continue;
      std::string id;
      for (auto a : rel.attributes()) {
        if (local_name(a.name()) == "id") id = a.value();
      }
      rel_ids_.push_back(std::move(id));
    }
    media_ = media_targets(*rel_targets, rel_list_name);
  }

  // Holds nodes into its own document.
  CellPictures(const CellPictures&) = delete;
  CellPictures& operator=(const CellPictures&) = delete;

  bool empty() const { return rich_values_.empty() || media_.empty(); }

  // The picture of a cell whose `vm` is this, or null.
  const MediaTarget* picture(std::string_view vm) const {
    auto value_index = index_in(vm);
    if (!value_index || *value_index == 0 || *value_index > rich_of_value_.size()) return nullptr;
    auto rich = rich_of_value_[*value_index - 1];
    if (!rich || *rich >= rich_values_.size()) return nullptr;
    const pugi::xml_node rv = rich_values_[*rich];
    // Without the structures to say which value holds the image's index, the first does.
    std::optional<std::size_t> key = 0;
    if (!image_key_.empty()) {
      auto s = index_in(rv.attribute("s").value()).value_or(0);
      key = s < image_key_.size() ? image_key_[s] : std::nullopt;
    }
    if (!key) return nullptr;
    std::size_t at = 0;
    for (auto v : rv.children()) {
      if (v.type() != pugi::node_element || local_name(v) != "v") continue;
      if (at++ != *key) continue;
      auto rel = index_in(own_text(v));
      if (!rel || *rel >= rel_ids_.size()) return nullptr;
      auto target = media_.find(rel_ids_[*rel]);
      return target == media_.end() ? nullptr : &target->second;
    }
    return nullptr;
  }

 private:
  // The rich value of each value-metadata record, where it has one; false when none has.
  bool read_value_metadata(const pugi::xml_node& root) {
    std::vector<std::string> type_names;
    for (auto t : child(root, "metadataTypes").children()) {
      if (t.type() == pugi::node_element) type_names.emplace_back(t.attribute("name").value());
    }
    std::vector<std::optional<std::uint64_t>> future;
    for (auto f : root.children()) {
      if (local_name(f) != "futureMetadata" ||
          std::string_view(f.attribute("name").value()) != "XLRICHVALUE") {
        continue;
      }
      for (auto bk : f.children()) {
        if (bk.type() != pugi::node_element) continue;
        std::optional<std::uint64_t> rich;
        walk_elements(
            bk,
            [&](const pugi::xml_node& n) {
              if (!rich && local_name(n) == "rvb") rich = index_in(n.attribute("i").value());
              return !rich;
            },
            [](const pugi::xml_node&) {});
        future.push_back(rich);
      }
      break;
    }
    bool any = false;
    for (auto bk : child(root, "valueMetadata").children()) {
      if (bk.type() != pugi::node_element) continue;
      std::optional<std::uint64_t> rich;
      pugi::xml_node rc = child(bk, "rc");
      auto type = index_in(rc.attribute("t").value());
      auto at = index_in(rc.attribute("v").value());
      if (type && *type >= 1 && *type <= type_names.size() &&
          type_names[*type - 1] == "XLRICHVALUE" && at && *at < future.size()) {
        rich = future[*at];
      }
      any = any || rich.has_value();
      rich_of_value_.push_back(rich);
    }
    return any;
  }

  // Per structure, which of its values is the image's relationship index.
  void read_structures(const pugi::xml_node& root) {
    for (auto s : root.children()) {
      if (s.type() != pugi::node_element) continue;
      std::optional<std::size_t> key;
      std::size_t at = 0;
      for (auto k : s.children()) {
        if (k.type() != pugi::node_element || local_name(k) != "k") continue;
        if (std::string_view(k.attribute("n").value()) == "_rvRel:LocalImageIdentifier") {
          key = at;
          break;
        }
        ++at;
      }
      image_key_.push_back(key);
    }
  }

  std::vector<std::optional<std::uint64_t>> rich_of_value_;  // by value-metadata index
  std::optional<pugi::xml_document> values_;
  std::vector<pugi::xml_node> rich_values_;  // nodes of values_
  std::vector<std::optional<std::size_t>> image_key_;
  std::vector<std::string> rel_ids_;
  std::map<std::string, MediaTarget> media_;
};

// Only the first sheet's photo column is read, and only rows without a picture yet.
void add_cell_pictures(const ZipPackage& zip, const std::string& book, std::uint16_t photo_col,
                       Collector& pictures) {
  XmlStatus status;
  const xlsx::FirstSheet first = xlsx::first_sheet(zip, book, &status);
  if (!status.ok()) return;
  const auto book_rels = xlsx::relationships(zip, book, &status);
  if (!status.ok()) return;
  const CellPictures in_cells(zip, book, book_rels);
  if (in_cells.empty()) return;
  const xlsx::Relationship* sheet_rel = xlsx::with_id(book_rels, first.id);
  if (sheet_rel == nullptr) return;
  (void)xlsx::for_each_cell(zip, sheet_rel->target, kMaxPartBytes, [&](const xlsx::SheetCell& c) {
    if (c.row == 0 || c.col != photo_col || !c.has_metadata || pictures.has(c.row - 1u)) return;
    if (const MediaTarget* target = in_cells.picture(c.metadata)) {
      pictures.add(c.row - 1u, *target);
    }
  });
}

}  // namespace

std::string read_zip_text(const ZipPackage& zip, const std::string& name) {
  ZipRead text = zip.read(name, kMaxPartBytes);
  switch (text.fault) {
    case ZipFault::None:
    case ZipFault::BadCrc:
    case ZipFault::BadData:
    case ZipFault::Unreadable:
      break;
    default:
      return {};
  }
  if (!is_valid_utf8(text.bytes)) return {};
  return std::move(text.bytes);
}

PictureMap extract_embedded_pictures(const ZipPackage& zip, std::uint16_t photo_col) {
  PictureMap pictures;
  Collector collector(zip, pictures);
  const std::string book = xlsx::workbook_part(zip);
  add_anchored_pictures(zip, book, photo_col, collector);
  add_cell_pictures(zip, book, photo_col, collector);
  return pictures;
}

PictureMap extract_xlsx_embedded_images(const std::filesystem::path& path,
                                        std::uint16_t photo_col) {
  auto zip = ZipPackage::open(path);
  if (!zip) return {};
  return extract_embedded_pictures(*zip, photo_col);
}

PictureMap extract_xlsx_embedded_images_from_bytes(std::string_view bytes,
                                                   std::uint16_t photo_col) {
  auto zip = ZipPackage::open_bytes(bytes);
  if (!zip) return {};
  return extract_embedded_pictures(*zip, photo_col);
}

}  // namespace tolvo::workbook
