#include "workbook/cell_pictures.h"

#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "lib/text.h"
#include "workbook/xlsx_package.h"
#include "workbook/xlsx_reader.h"

namespace tolvo::workbook {

namespace {

std::optional<std::uint64_t> index_in(std::string_view s) {
  s = text::trim(s);
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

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
    if (!read_picture_part(zip, name, types)) return false;
    Records records(types);
    if (!read_picture_part(zip, name, records)) return false;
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
    return read_picture_part(zip, name, reader);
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
    return read_picture_part(zip, name, reader);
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
    return read_picture_part(zip, name, reader);
  }

  std::map<std::uint64_t, std::uint64_t> rich_of_value_;  // value-metadata index: rich value
  std::uint64_t structure_count_ = 0;
  std::map<std::uint64_t, std::uint64_t> image_key_;    // structure: place of the image's index
  std::map<std::uint64_t, std::uint64_t> rel_of_rich_;  // rich value: relationship index
  std::map<std::uint64_t, std::string> rel_ids_;        // relationship index: its id
  MediaTargets media_;
};

}  // namespace

void add_cell_pictures(const ZipPackage& zip, const std::string& book, std::string_view sheet,
                       std::uint16_t photo_col, PictureCollector& pictures) {
  if (sheet.empty()) return;
  XmlStatus status;
  const auto book_rels = xlsx::relationships(zip, book, &status);
  if (!status.ok()) return;
  const CellPictures in_cells(zip, book, book_rels);
  if (in_cells.empty()) return;
  (void)xlsx::for_each_cell(zip, sheet, kMaxPicturePartBytes, [&](const xlsx::SheetCell& c) {
    if (c.row == 0 || c.col != photo_col || !c.has_metadata || pictures.has(c.row - 1u)) return;
    if (const MediaTarget* target = in_cells.picture(c.metadata)) {
      pictures.add(c.row - 1u, *target);
    }
  });
}

}  // namespace tolvo::workbook
