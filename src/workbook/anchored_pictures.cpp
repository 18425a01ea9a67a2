#include "workbook/anchored_pictures.h"

#include <charconv>
#include <set>
#include <utility>
#include <vector>

#include "lib/text.h"
#include "workbook/xlsx_package.h"

namespace tolvo::workbook {

namespace {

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

bool is_drawing_ns(std::string_view ns) {
  return ns == xml_ns::kSpreadsheetDrawing || ns == xml_ns::kSpreadsheetDrawingStrict;
}

bool is_relationships_ns(std::string_view ns) {
  return ns == xml_ns::kRelationships || ns == xml_ns::kRelationshipsStrict;
}

// (sheet row, embed id) of the anchors in the photo column, in the order the rules give.
using AnchorList = std::vector<std::pair<std::uint32_t, std::string>>;

// The anchors of a drawing part in one pass in document order, so the cost follows the part's
// size however its anchors nest, and only anchors in the photo column are kept. An anchor's
// from-cell is its own `from` child; its picture is the first relationship id (`r:embed`)
// anywhere inside it.
class AnchorReader final : public XmlEvents {
 public:
  explicit AnchorReader(std::uint16_t photo_col) : photo_col_(photo_col) {}

  // Two-cell anchors before one-cell anchors, each kind in the order its anchors opened.
  AnchorList anchors() {
    std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
      return a.two_cell != b.two_cell ? a.two_cell : a.order < b.order;
    });
    AnchorList out;
    for (auto& k : kept_) out.emplace_back(k.row, std::move(k.embed));
    return out;
  }

  void open(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    scope_.enter(attributes);
    if (is_drawing_ns(scope_.element_ns(name))) {
      const std::string_view local = local_name(name);
      if (local == "twoCellAnchor" || local == "oneCellAnchor") {
        Open& anchor = open_.emplace_back();
        anchor.depth = depth_;
        anchor.order = next_order_++;
        anchor.two_cell = local == "twoCellAnchor";
      } else if (local == "from" && !open_.empty() && open_.back().depth + 1 == depth_ &&
                 !open_.back().has_from) {
        open_.back().has_from = true;
        froms_.push_back({depth_, open_.size() - 1});
      } else if ((local == "col" || local == "row") && !froms_.empty() &&
                 froms_.back().depth + 1 == depth_) {
        Open& anchor = open_[froms_.back().anchor];
        std::optional<std::string>& coordinate = local == "col" ? anchor.col : anchor.row;
        if (!coordinate) {
          coordinate.emplace();
          coordinates_.push_back({depth_, froms_.back().anchor, local == "col"});
        }
      }
    }
    if (awaiting_embed_ < open_.size()) {
      std::optional<std::string_view> embed;
      attributes.for_each([&](std::string_view n, std::string_view value) {
        if (!embed && local_name(n) == "embed" && is_relationships_ns(scope_.attribute_ns(n))) {
          embed = value;
        }
      });
      if (embed) {
        for (std::size_t i = awaiting_embed_; i < open_.size(); ++i) open_[i].embed = *embed;
        awaiting_embed_ = open_.size();
      }
    }
  }

  void close(std::string_view) override {
    if (!coordinates_.empty() && coordinates_.back().depth == depth_) {
      const Coordinate c = coordinates_.back();
      coordinates_.pop_back();
      auto& text = c.col ? open_[c.anchor].col : open_[c.anchor].row;
      *text = text::trimmed(*text);
    }
    if (!froms_.empty() && froms_.back().depth == depth_) froms_.pop_back();
    if (!open_.empty() && open_.back().depth == depth_) {
      keep_if_in_photo_column(open_.back());
      open_.pop_back();
      awaiting_embed_ = std::min(awaiting_embed_, open_.size());
    }
    scope_.leave();
    --depth_;
  }

  void text(std::string_view piece) override {
    if (coordinates_.empty() || coordinates_.back().depth != depth_) return;
    const Coordinate& c = coordinates_.back();
    (c.col ? open_[c.anchor].col : open_[c.anchor].row)->append(piece);
  }

 private:
  struct Open {  // an anchor not closed yet
    std::uint32_t depth = 0;
    std::uint64_t order = 0;
    bool two_cell = false;
    bool has_from = false;
    std::optional<std::string> col, row, embed;
  };
  struct From {  // an anchor's from-cell, open
    std::uint32_t depth = 0;
    std::size_t anchor = 0;  // in open_
  };
  struct Coordinate {  // a from-cell's col or row whose text is being gathered
    std::uint32_t depth = 0;
    std::size_t anchor = 0;
    bool col = false;
  };
  struct Kept {
    bool two_cell = false;
    std::uint64_t order = 0;
    std::uint32_t row = 0;
    std::string embed;
  };

  void keep_if_in_photo_column(Open& a) {
    if (!a.has_from || !a.col || !a.row || !a.embed) return;
    if (number_or_fallback<std::uint16_t>(*a.col) != photo_col_) return;
    kept_.push_back(
        {a.two_cell, a.order, number_or_fallback<std::uint32_t>(*a.row), std::move(*a.embed)});
  }

  const std::uint16_t photo_col_;
  NamespaceScope scope_;
  std::uint32_t depth_ = 0;
  std::uint64_t next_order_ = 0;
  std::vector<Open> open_;  // outermost first
  // open_ from this index on have met no embed id yet (always the innermost ones).
  std::size_t awaiting_embed_ = 0;
  std::vector<From> froms_;
  std::vector<Coordinate> coordinates_;
  std::vector<Kept> kept_;
};

using PartNames = std::set<std::string, std::less<>>;

// Of the `listed` drawing parts, those that the relationships of the sheet part `sheet` name.
// Only names of listed parts are kept, so relationships that lead nowhere cost nothing.
PartNames drawings_of_sheet(const ZipPackage& zip, std::string_view sheet,
                            const PartNames& listed) {
  PartNames out;
  const bool read = for_each_relationship(zip, sheet, [&](const XmlAttributes& attributes) {
    const auto type = attributes.find("Type");
    const auto target = attributes.find("Target");
    if (!type || !target || !xlsx::has_type(*type, "drawing") ||
        attributes.find("TargetMode") == "External") {
      return;
    }
    std::string part = ZipPackage::normalise(xlsx::resolve_target(sheet, *target));
    if (listed.contains(part)) out.insert(std::move(part));
  });
  if (!read) return {};
  return out;
}

}  // namespace

DrawingParts drawing_parts(const ZipPackage& zip, const std::string& book, std::string_view sheet) {
  // Drawing parts by name, in package order, beside the workbook ("xl/drawings/drawing1.xml").
  const std::string prefix =
      ZipPackage::normalise(std::string(xlsx::folder_of(book))) + "drawings/drawing";
  std::vector<std::string> listed;
  for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
    auto name = zip.name_at(i);
    if (!name) continue;
    std::string normal = ZipPackage::normalise(*name);
    if (!normal.starts_with(prefix) || !normal.ends_with(".xml") ||
        normal.find("/_rels/") != std::string::npos) {
      continue;
    }
    listed.push_back(std::move(normal));
  }
  const PartNames own =
      sheet.empty() || listed.empty()
          ? PartNames()
          : drawings_of_sheet(zip, sheet, PartNames(listed.begin(), listed.end()));
  DrawingParts out;
  for (auto& drawing : listed) {
    (own.contains(drawing) ? out.of_sheet : out.others).push_back(std::move(drawing));
  }
  return out;
}

void add_anchored_pictures(const ZipPackage& zip, const std::vector<std::string>& drawings,
                           std::uint16_t photo_col, PictureCollector& pictures) {
  for (const auto& drawing_name : drawings) {
    AnchorReader reader(photo_col);
    if (!read_picture_part(zip, drawing_name, reader)) continue;
    const AnchorList anchors = reader.anchors();
    // Of the relationships, only those that a picture in the photo column names are kept.
    std::set<std::string, std::less<>> wanted;
    for (const auto& [row, embed] : anchors) wanted.insert(embed);
    const auto media = media_targets(zip, drawing_name, wanted);
    if (!media) continue;
    for (const auto& [row, embed] : anchors) {
      if (row == 0) continue;
      auto target = media->find(embed);
      if (target == media->end()) continue;
      pictures.add(row - 1u, target->second);
    }
  }
}

}  // namespace tolvo::workbook
