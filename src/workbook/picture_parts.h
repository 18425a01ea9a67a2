// What the two kinds of embedded pictures share, for workbook/ alone: a part read as a stream,
// readers that count element depth, the media that a relationship names, and the collector that
// keeps each picture once within the memory bound.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "workbook/embedded_pictures.h"
#include "workbook/xml_stream.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

// The most of one part that is read.
inline constexpr std::uint64_t kMaxPicturePartBytes = 64ull << 20;

// Streams the part `name` through `events`. What they found counts only when this is true: what
// could be read of the part (a failure while reading keeps what came before it) is a
// well-formed document, UTF-8 throughout.
bool read_picture_part(const ZipPackage& zip, const std::string& name, XmlEvents& events);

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

// Streams the relationships part of `source` and hands each relationship element to `visit`, in
// document order. What it was handed counts only when this is true (as for read_picture_part).
using RelationshipVisitor = std::function<void(const XmlAttributes& attributes)>;
bool for_each_relationship(const ZipPackage& zip, std::string_view source,
                           const RelationshipVisitor& visit);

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
                                          const std::set<std::string, std::less<>>& wanted);

// Collects pictures under their keys, first come first kept, within the memory bound. A media
// part is read once however many rows show it (a small package may name one large picture from
// every row), and counts once against the bound.
class PictureCollector {
 public:
  PictureCollector(const ZipPackage& zip, PictureMap& pictures) : zip_(zip), pictures_(pictures) {}

  bool has(std::uint64_t key) const { return pictures_.count(key) != 0; }

  // Keeps the picture that `media` names under `key`, unless the key has one already.
  void add(std::uint64_t key, const MediaTarget& media);

 private:
  const ZipPackage& zip_;
  PictureMap& pictures_;
  std::map<std::uint64_t, Picture> read_;  // by entry; null where it could not be taken
  std::uint64_t held_ = 0;
};

}  // namespace tolvo::workbook
