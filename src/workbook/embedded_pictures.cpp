#include "workbook/embedded_pictures.h"

#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/utf8.h"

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

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

std::string read_zip_text(const ZipPackage& zip, const std::string& name) {
  auto text = zip.read(name, kMaxPartBytes, /*keep_partial=*/true);
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

std::optional<std::string> extract_tag(std::string_view text, std::string_view tag) {
  const std::string open = fmt::format("<{}>", tag);
  const std::string close = fmt::format("</{}>", tag);
  auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  auto end = text.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return text::trimmed(text.substr(start, end - start));
}

std::optional<std::string> extract_attr(std::string_view text, std::string_view name) {
  const std::string pattern = fmt::format("{}=\"", name);
  auto start = text.find(pattern);
  if (start == std::string_view::npos) return std::nullopt;
  start += pattern.size();
  auto end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

PictureMap extract_xlsx_embedded_images(const std::filesystem::path& path,
                                        std::uint16_t photo_col) {
  PictureMap pictures;
  auto zip = ZipPackage::open(path);
  if (!zip) return pictures;

  std::vector<std::string> drawings;
  for (std::uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto name = zip->name_at(i);
    if (!name || name->size() < 19 || name->rfind("xl/drawings/drawing", 0) != 0) continue;
    if (!ends_with(*name, ".xml") || name->find("/_rels/") != std::string::npos) continue;
    drawings.push_back(std::move(*name));
  }

  std::uint64_t held = 0;
  for (const auto& drawing_name : drawings) {
    const std::string rels_name =
        replace_all(drawing_name, "xl/drawings/", "xl/drawings/_rels/") + ".rels";
    std::string drawing = read_zip_text(*zip, drawing_name);
    const std::string rels = read_zip_text(*zip, rels_name);
    if (drawing.empty() || rels.empty()) continue;

    std::map<std::string, std::string> media_by_id;
    for (std::size_t at = rels.find("Relationship"); at != std::string::npos;
         at = rels.find("Relationship", at + 1)) {
      std::string_view rest = std::string_view(rels).substr(at);
      auto id = extract_attr(rest, "Id");
      auto target = extract_attr(rest, "Target");
      if (id && target) {
        auto slash = target->rfind('/');
        media_by_id[*id] = slash == std::string::npos ? *target : target->substr(slash + 1);
      }
    }

    drawing = replace_all(std::move(drawing), "\r", "");
    std::vector<std::pair<std::uint32_t, std::string>> anchors;
    for (std::string_view kind : {"twoCellAnchor", "oneCellAnchor"}) {
      const std::string open = fmt::format("<xdr:{}", kind);
      const std::string close = fmt::format("</xdr:{}>", kind);
      std::string_view s = drawing;
      for (;;) {
        auto p = s.find(open);
        if (p == std::string_view::npos) break;
        auto c = s.find(close, p);
        if (c == std::string_view::npos) break;
        std::string_view block = s.substr(p, c + close.size() - p);
        auto from_end = block.find("</xdr:from>");
        if (from_end != std::string_view::npos) {
          std::string_view head = block.substr(0, from_end);
          auto col_text = extract_tag(head, "xdr:col");
          auto row_text = extract_tag(head, "xdr:row");
          if (col_text && row_text && number_or_fallback<std::uint16_t>(*col_text) == photo_col) {
            if (auto embed = extract_attr(block, "r:embed")) {
              anchors.emplace_back(number_or_fallback<std::uint32_t>(*row_text), *embed);
            }
          }
        }
        s = s.substr(p + open.size());
      }
    }

    for (const auto& [row, embed] : anchors) {
      if (row == 0) continue;
      auto media = media_by_id.find(embed);
      if (media == media_by_id.end()) continue;
      const std::uint64_t key = row - 1;
      if (pictures.count(key) != 0) continue;
      auto bytes = zip->read(fmt::format("xl/media/{}", media->second), kMaxPictureBytes);
      if (!bytes || held + bytes->size() > kMaxAllPicturesBytes) continue;
      held += bytes->size();
      pictures.emplace(key, std::move(*bytes));
    }
  }
  return pictures;
}

}  // namespace tolvo::workbook
