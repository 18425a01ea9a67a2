/*
 * Reads parts of an xlsx package as XML streams, walks a source's relationships to find the media
 * they name, and collects picture bytes into a caller's map. The collector reads each zip entry at
 * most once and shares its bytes among every key that names it.
 */
#include "workbook/picture_parts.h"

#include <utility>

#include "workbook/xlsx_package.h"

namespace tolvo::workbook {

namespace {

// One picture, and all pictures of one import together, held in memory at most.
constexpr std::uint64_t kMaxPictureBytes = 64ull << 20;
// 64 MiB for one picture, 1 GiB for all held together.
constexpr std::uint64_t kMaxAllPicturesBytes = 1ull << 30;

}  // namespace

bool read_picture_part(const ZipPackage& zip, const std::string& name, XmlEvents& events) {
  const XmlStatus status = stream_xml(zip, name, kMaxPicturePartBytes, events);
  // Damaged or unreadable data still counts, since the stream keeps what came before the fault;
  // any other fault fails the part.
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

bool for_each_relationship(const ZipPackage& zip, std::string_view source,
                           const RelationshipVisitor& visit) {
  class Reader final : public LevelReader {
   public:
    explicit Reader(const RelationshipVisitor& visit) : visit_(visit) {}

   private:
    // Depth 2 is a direct child of the root element.
    void on_open(std::string_view name, const XmlAttributes& attributes) override {
      if (depth() == 2 && local_name(name) == "Relationship") visit_(attributes);
    }

    const RelationshipVisitor& visit_;
  };
  Reader reader(visit);
  return read_picture_part(zip, xlsx::relationships_part(source), reader);
}

std::optional<MediaTargets> media_targets(const ZipPackage& zip, const std::string& source,
                                          const std::set<std::string, std::less<>>& wanted) {
  MediaTargets out;
  const bool read = for_each_relationship(zip, source, [&](const XmlAttributes& attributes) {
    const auto id = attributes.find("Id");
    const auto target = attributes.find("Target");
    if (!id || !target || !wanted.contains(*id)) return;
    // An external target gets an empty part, so add looks only under "xl/media/" with its file
    // name.
    const bool external = attributes.find("TargetMode") == "External";
    // For "../media/image1.png" the file name is "image1.png"; a target with no slash is taken
    // whole.
    auto slash = target->find_last_of("/\\");
    out[std::string(*id)] = {
        external ? std::string() : xlsx::resolve_target(source, *target),
        std::string(slash == std::string_view::npos ? *target : target->substr(slash + 1))};
  });
  if (!read) return std::nullopt;
  return out;
}

void PictureCollector::add(std::uint64_t key, const MediaTarget& media) {
  if (has(key)) return;
  std::optional<std::uint64_t> entry;
  if (!media.part.empty()) entry = zip_.find(media.part);
  if (!entry) entry = zip_.find("xl/media/" + media.file_name);
  if (!entry) return;
  // A failed or over-bound read is cached as null, so that entry is never read again and its keys
  // get no picture.
  auto read = read_.find(*entry);
  if (read == read_.end()) {
    ZipRead bytes = zip_.read_at(*entry, kMaxPictureBytes);
    Picture picture;
    // A picture that would take held_ past the bound is dropped, while smaller later ones may
    // still fit.
    if (bytes.ok() && held_ + bytes.bytes.size() <= kMaxAllPicturesBytes) {
      held_ += bytes.bytes.size();
      picture = std::make_shared<const std::string>(std::move(bytes.bytes));
    }
    read = read_.emplace(*entry, std::move(picture)).first;
  }
  if (read->second) pictures_.emplace(key, read->second);
}

}  // namespace tolvo::workbook
