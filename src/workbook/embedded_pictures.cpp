#include "workbook/embedded_pictures.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "lib/text.h"
#include "workbook/xlsx_package.h"
#include "workbook/xlsx_reader.h"
#include "workbook/xml_stream.h"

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

bool is_drawing_ns(std::string_view ns) {
  return ns == xml_ns::kSpreadsheetDrawing || ns == xml_ns::kSpreadsheetDrawingStrict;
}

bool is_relationships_ns(std::string_view ns) {
  return ns == xml_ns::kRelationships || ns == xml_ns::kRelationshipsStrict;
}

// Streams the part `name` through `events`. What they found counts only when this is true: what
// could be read of the part (a failure while reading keeps what came before it) is a
// well-formed document, UTF-8 throughout.
bool read_part(const ZipPackage& zip, const std::string& name, XmlEvents& events) {
  const XmlStatus status = stream_xml(zip, name, kMaxPartBytes, events);
  switch (status.fault) {
    case ZipFault::None:
    case ZipFault::BadCrc:
    case ZipFault::BadData:
    case ZipFault::Unreadable:
      return status.parse_error.empty() && !status.ill_formed_utf8;
    default:
      return false;
  }
}

// Counts element depth for readers that look at fixed levels (the root element is at depth 1).
class LevelReader : public XmlEvents {
 public:
  void open(std::string_view name, const XmlAttributes& attributes) final {
    ++depth_;
    on_open(name, attributes);
  }
  void close(std::string_view) final {
    on_close();
    --depth_;
  }
  void text(std::string_view) override {}

 protected:
  virtual void on_open(std::string_view name, const XmlAttributes& attributes) = 0;
  virtual void on_close() {}
  std::uint32_t depth() const { return depth_; }

 private:
  std::uint32_t depth_ = 0;
};

// The character data directly inside one element, gathered while that element is open.
class OwnText {
 public:
  void begin(std::uint32_t depth) {
    depth_ = depth;
    text_.clear();
  }
  void add(std::string_view piece, std::uint32_t depth) {
    if (depth == depth_) text_.append(piece);
  }
  // The text, once its element closes at `depth`; none before.
  std::optional<std::string> end(std::uint32_t depth) {
    if (depth != depth_) return std::nullopt;
    depth_ = 0;
    return std::move(text_);
  }

 private:
  std::uint32_t depth_ = 0;  // 0: not gathering
  std::string text_;
};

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

// What a relationship points at: the part its target names, and the last segment of the
// target, under which the media folder "xl/media/" is tried when that part is missing.
struct MediaTarget {
  std::string part;
  std::string file_name;
};
using MediaTargets = std::map<std::string, MediaTarget>;

// The relationships with one of the `wanted` ids (each written with its Id and its Target) of
// the relationships part of `source`, a later one replacing an earlier one of the same id; none
// when that part cannot be read.
std::optional<MediaTargets> media_targets(const ZipPackage& zip, const std::string& source,
                                          const std::set<std::string, std::less<>>& wanted) {
  class Reader final : public LevelReader {
   public:
    Reader(const std::string& source, const std::set<std::string, std::less<>>& wanted,
           MediaTargets& out)
        : source_(source), wanted_(wanted), out_(out) {}

   private:
    void on_open(std::string_view name, const XmlAttributes& attributes) override {
      if (depth() != 2 || local_name(name) != "Relationship") return;
      const auto id = attributes.find("Id");
      const auto target = attributes.find("Target");
      if (!id || !target || !wanted_.contains(*id)) return;
      const bool external = attributes.find("TargetMode") == "External";
      auto slash = target->find_last_of("/\\");
      out_[std::string(*id)] = {
          external ? std::string() : xlsx::resolve_target(source_, *target),
          std::string(slash == std::string_view::npos ? *target : target->substr(slash + 1))};
    }

    const std::string& source_;
    const std::set<std::string, std::less<>>& wanted_;
    MediaTargets& out_;
  };
  MediaTargets out;
  Reader reader(source, wanted, out);
  if (!read_part(zip, xlsx::relationships_part(source), reader)) return std::nullopt;
  return out;
}

// Collects pictures under their keys, first come first kept, within the memory bound. A media
// part is read once however many rows show it (a small package may name one large picture from
// every row), and counts once against the bound.
class Collector {
 public:
  Collector(const ZipPackage& zip, PictureMap& pictures) : zip_(zip), pictures_(pictures) {}

  bool has(std::uint64_t key) const { return pictures_.count(key) != 0; }

  void add(std::uint64_t key, const MediaTarget& media) {
    if (has(key)) return;
    std::optional<std::uint64_t> entry;
    if (!media.part.empty()) entry = zip_.find(media.part);
    if (!entry) entry = zip_.find("xl/media/" + media.file_name);
    if (!entry) return;
    auto read = read_.find(*entry);
    if (read == read_.end()) {
      ZipRead bytes = zip_.read_at(*entry, kMaxPictureBytes);
      Picture picture;
      if (bytes.ok() && held_ + bytes.bytes.size() <= kMaxAllPicturesBytes) {
        held_ += bytes.bytes.size();
        picture = std::make_shared<const std::string>(std::move(bytes.bytes));
      }
      read = read_.emplace(*entry, std::move(picture)).first;
    }
    if (read->second) pictures_.emplace(key, read->second);
  }

 private:
  const ZipPackage& zip_;
  PictureMap& pictures_;
  std::map<std::uint64_t, Picture> read_;  // by entry; null where it could not be taken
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
    if (!normal.starts_with(prefix) || !normal.ends_with(".xml") ||
        normal.find("/_rels/") != std::string::npos) {
      continue;
    }
    drawings.push_back(std::move(normal));
  }

  for (const auto& drawing_name : drawings) {
    AnchorReader reader(photo_col);
    if (!read_part(zip, drawing_name, reader)) continue;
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

// Pictures placed in cells ("Place in cell"): a cell's `vm` is a 1-based index into the value
// metadata, whose rich-value record points (through the future metadata's `rvb`) at a rich
// value; an image's rich value holds an index into the rich-value relationships, which name the
// media part. The parts are found through the workbook's relationships, else by the names
// Excel gives them. Each part is streamed once, and of each only what leads on to a picture is
// kept, so markup that leads nowhere costs nothing.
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
    if (!read_value_metadata(zip, named("sheetMetadata", "metadata.xml"))) return;
    // Without the structures, which say where an image's index is, each value's first holds it.
    if (!read_structures(zip, named("rdRichValueStructure", "richData/rdrichvaluestructure.xml"))) {
      structure_count_ = 0;
      image_key_.clear();
    }
    if (!read_rich_values(zip, named("rdRichValue", "richData/rdrichvalue.xml"))) return;
    const std::string rel_list_name = named("richValueRel", "richData/richValueRel.xml");
    if (!read_rel_list(zip, rel_list_name)) return;
    std::set<std::string, std::less<>> wanted;
    for (const auto& [index, id] : rel_ids_) wanted.insert(id);
    if (auto media = media_targets(zip, rel_list_name, wanted)) media_ = std::move(*media);
  }

  bool empty() const { return media_.empty(); }

  // The picture of a cell whose `vm` is this, or null.
  const MediaTarget* picture(std::string_view vm) const {
    auto value_index = index_in(vm);
    if (!value_index || *value_index == 0) return nullptr;
    auto rich = rich_of_value_.find(*value_index - 1);
    if (rich == rich_of_value_.end()) return nullptr;
    auto rel = rel_of_rich_.find(rich->second);
    if (rel == rel_of_rich_.end()) return nullptr;
    auto id = rel_ids_.find(rel->second);
    if (id == rel_ids_.end()) return nullptr;
    auto target = media_.find(id->second);
    return target == media_.end() ? nullptr : &target->second;
  }

 private:
  // The rich value of each value-metadata record that has one; false when none has. The
  // record's type must be named XLRICHVALUE in the metadata types, and its value indexes the
  // first XLRICHVALUE future metadata, whose block names the rich value by its first `rvb`
  // with a readable index. The types and blocks come first, the records from a second pass,
  // so that the order of the part's sections does not matter.
  bool read_value_metadata(const ZipPackage& zip, const std::string& name) {
    class Types final : public LevelReader {
     public:
      std::vector<std::uint64_t> rich_types;  // 1-based, ascending
      std::map<std::uint64_t, std::uint64_t> rich_of_block;

     private:
      void on_open(std::string_view name, const XmlAttributes& attributes) override {
        const std::string_view local = local_name(name);
        if (depth() == 2) {
          if (local == "metadataTypes" && !types_seen_) types_seen_ = in_types_ = true;
          if (local == "futureMetadata" && !future_seen_ &&
              attributes.find("name") == "XLRICHVALUE") {
            future_seen_ = in_future_ = true;
          }
        } else if (depth() == 3 && in_types_) {
          ++type_count_;
          if (attributes.find("name") == "XLRICHVALUE") rich_types.push_back(type_count_);
        } else if (depth() >= 3 && in_future_) {
          if (depth() == 3) {
            block_ = block_count_++;
            block_found_ = false;
          }
          if (!block_found_ && local == "rvb") {
            if (auto i = index_in(attributes.find("i").value_or(""))) {
              rich_of_block[block_] = *i;
              block_found_ = true;
            }
          }
        }
      }
      void on_close() override {
        if (depth() == 2) in_types_ = in_future_ = false;
      }

      bool types_seen_ = false, in_types_ = false, future_seen_ = false, in_future_ = false;
      std::uint64_t type_count_ = 0, block_count_ = 0, block_ = 0;
      bool block_found_ = false;
    };
    class Records final : public LevelReader {
     public:
      explicit Records(const Types& types) : types_(types) {}
      std::map<std::uint64_t, std::uint64_t> rich_of_value;

     private:
      void on_open(std::string_view name, const XmlAttributes& attributes) override {
        if (depth() == 2 && local_name(name) == "valueMetadata" && !seen_) {
          seen_ = in_values_ = true;
        } else if (depth() == 3 && in_values_) {
          record_ = record_count_++;
          rc_seen_ = false;
        } else if (depth() == 4 && in_values_ && !rc_seen_ && local_name(name) == "rc") {
          rc_seen_ = true;
          auto type = index_in(attributes.find("t").value_or(""));
          auto at = index_in(attributes.find("v").value_or(""));
          if (!type || !at ||
              !std::binary_search(types_.rich_types.begin(), types_.rich_types.end(), *type)) {
            return;
          }
          auto rich = types_.rich_of_block.find(*at);
          if (rich != types_.rich_of_block.end()) rich_of_value[record_] = rich->second;
        }
      }
      void on_close() override {
        if (depth() == 2) in_values_ = false;
      }

      const Types& types_;
      bool seen_ = false, in_values_ = false, rc_seen_ = false;
      std::uint64_t record_count_ = 0, record_ = 0;
    };
    Types types;
    if (!read_part(zip, name, types)) return false;
    Records records(types);
    if (!read_part(zip, name, records)) return false;
    rich_of_value_ = std::move(records.rich_of_value);
    return !rich_of_value_.empty();
  }

  // Per structure, which of its `k` keys is the image's relationship index.
  bool read_structures(const ZipPackage& zip, const std::string& name) {
    class Reader final : public LevelReader {
     public:
      explicit Reader(CellPictures& out) : out_(out) {}

     private:
      void on_open(std::string_view name, const XmlAttributes& attributes) override {
        if (depth() == 2) {
          structure_ = out_.structure_count_++;
          keys_ = 0;
          found_ = false;
        } else if (depth() == 3 && local_name(name) == "k" && !found_) {
          if (attributes.find("n") == "_rvRel:LocalImageIdentifier") {
            out_.image_key_[structure_] = keys_;
            found_ = true;
          }
          ++keys_;
        }
      }
      CellPictures& out_;
      std::uint64_t structure_ = 0, keys_ = 0;
      bool found_ = false;
    };
    Reader reader(*this);
    return read_part(zip, name, reader);
  }

  // The relationship index of each rich value that a value-metadata record names: the text of
  // its `v` at the place its structure gives for the image.
  bool read_rich_values(const ZipPackage& zip, const std::string& name) {
    class Reader final : public LevelReader {
     public:
      explicit Reader(CellPictures& out) : out_(out) {
        for (const auto& [value, rich] : out_.rich_of_value_) wanted_.insert(rich);
      }
      void text(std::string_view piece) override { key_text_.add(piece, depth()); }

     private:
      void on_open(std::string_view name, const XmlAttributes& attributes) override {
        if (depth() == 2 && local_name(name) == "rv") {
          in_value_ = true;
          rich_ = rich_count_++;
          values_ = 0;
          key_.reset();
          if (!wanted_.contains(rich_)) return;
          if (out_.structure_count_ == 0) {
            key_ = 0;
            return;
          }
          const std::uint64_t s = index_in(attributes.find("s").value_or("")).value_or(0);
          auto key = out_.image_key_.find(s);
          if (key != out_.image_key_.end()) key_ = key->second;
        } else if (depth() == 3 && in_value_ && local_name(name) == "v") {
          if (key_ && values_ == *key_) key_text_.begin(depth());
          ++values_;
        }
      }
      void on_close() override {
        if (depth() == 2) in_value_ = false;
        if (auto text = key_text_.end(depth())) {
          if (auto rel = index_in(*text)) out_.rel_of_rich_[rich_] = *rel;
        }
      }

      CellPictures& out_;
      std::set<std::uint64_t> wanted_;
      bool in_value_ = false;
      std::uint64_t rich_count_ = 0, rich_ = 0, values_ = 0;
      std::optional<std::uint64_t> key_;
      OwnText key_text_;
    };
    Reader reader(*this);
    return read_part(zip, name, reader);
  }

  // The id of each rich-value relationship that a rich value names (of a `rel`, its last
  // attribute whose local name is "id").
  bool read_rel_list(const ZipPackage& zip, const std::string& name) {
    class Reader final : public LevelReader {
     public:
      explicit Reader(CellPictures& out) : out_(out) {
        for (const auto& [rich, rel] : out_.rel_of_rich_) wanted_.insert(rel);
      }

     private:
      void on_open(std::string_view name, const XmlAttributes& attributes) override {
        if (depth() != 2 || local_name(name) != "rel") return;
        const std::uint64_t index = count_++;
        if (!wanted_.contains(index)) return;
        std::string id;
        attributes.for_each([&](std::string_view n, std::string_view value) {
          if (local_name(n) == "id") id = value;
        });
        out_.rel_ids_[index] = std::move(id);
      }
      CellPictures& out_;
      std::set<std::uint64_t> wanted_;
      std::uint64_t count_ = 0;
    };
    Reader reader(*this);
    return read_part(zip, name, reader);
  }

  std::map<std::uint64_t, std::uint64_t> rich_of_value_;  // value-metadata index: rich value
  std::uint64_t structure_count_ = 0;
  std::map<std::uint64_t, std::uint64_t> image_key_;    // structure: place of the image's index
  std::map<std::uint64_t, std::uint64_t> rel_of_rich_;  // rich value: relationship index
  std::map<std::uint64_t, std::string> rel_ids_;        // relationship index: its id
  MediaTargets media_;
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
