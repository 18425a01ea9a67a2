/*
 * Builds sample inventory data from fixed tables. request_for turns a running index into a
 * registration request by cycling through the 20 items and 18 departments and applying modulo
 * rules for flags and quantities. create_placeholder_photo draws an RGB frame picture in memory
 * and writes it as a JPEG through picture_pipeline::write_rgb_jpeg. It returns the stored photo
 * path rather than the file's folder path.
 */
#include "services/sample_data.h"

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "lib/file_io.h"
#include "lib/file_name.h"
#include "services/photo_service.h"

namespace tolvo::services::sample_data {

namespace {

struct SampleItem {
  const char* name;
  const char* type;
  const char* size;
};

constexpr std::array<SampleItem, 20> kDummyItems = {{
    {"겨울 작업복 상의", "작업복", "M"},
    {"겨울 작업복 하의", "작업복", "L"},
    {"방한 안전조끼", "작업복", "FREE"},
    {"우의 세트", "작업복", "XL"},
    {"안전 반사 조끼", "작업복", "FREE"},
    {"안전화", "신발", "260"},
    {"방한 안전화", "신발", "270"},
    {"작업 운동화", "신발", "275"},
    {"미끄럼 방지 작업화", "신발", "265"},
    {"메쉬 사무 의자", "의자", "FREE"},
    {"회의실 의자", "의자", "FREE"},
    {"현장 작업 의자", "의자", "FREE"},
    {"오크 사무 책상", "책상", "1400x700"},
    {"ㄱ자 물류 작업책상", "책상", "1600x1200"},
    {"이동형 작업 테이블", "책상", "1200x600"},
    {"철제 보관 캐비닛", "가구", "900x450"},
    {"이동형 서랍장", "가구", "3단"},
    {"사무용 책장", "가구", "5단"},
    {"보온 커버", "소모품", "FREE"},
    {"현장 안전 매트", "안전용품", "FREE"},
}};

constexpr std::array<const char*, 18> kDummyDepartments = {
    "품질팀",     "생산1팀", "생산2팀", "안전보건팀", "순환자원파트", "제품팀",
    "보전관리팀", "기계팀",  "전기팀",  "R&D팀",      "공정개선팀",   "기술팀",
    "운영지원팀", "총무팀",  "물류팀",  "자재팀",     "설비팀",       "시설팀"};

struct Rgb {
  std::uint8_t r, g, b;
};

Rgb base_colour(std::string_view item_type) {
  static constexpr struct {
    std::string_view type;
    Rgb colour;
  } kColours[] = {{"작업복", {26, 90, 125}}, {"신발", {62, 112, 78}}, {"의자", {128, 87, 54}},
                  {"책상", {92, 84, 132}},   {"가구", {154, 83, 74}}, {"소모품", {80, 120, 110}}};
  for (const auto& row : kColours) {
    if (row.type == item_type) return row.colour;
  }
  // Any type missing from the table gets this colour, including "안전용품", which kDummyItems uses.
  return {70, 100, 130};
}

constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kFrame = 10;
// Added to each channel of the base colour. The largest table channel is 154, so the frame stays
// within a byte: 154 + 60 = 214.
constexpr int kFrameLift = 60;

}  // namespace

// Example for i = 35: item 15, department 17, is_new true, no QR. Inbound is 5 + (245 % 36) = 34.
// Because 35 % 7 == 0, the outbound goes to department 40 % 18 = 4, quantity 34 / 2 = 17.
NewInventoryRequest request_for(std::uint64_t i) {
  const SampleItem& row = kDummyItems[i % kDummyItems.size()];
  NewInventoryRequest req;
  req.item_name = row.name;
  req.item_type = row.type;
  req.item_size = row.size;
  req.department_name = kDummyDepartments[i % kDummyDepartments.size()];
  req.is_new = i % 3 != 0;
  req.generate_qr = i % 5 != 0;
  // Only every fifth item gets a bulk quantity, and it ranges from 5 to 40.
  req.inbound_quantity = i % 5 == 0 ? std::int64_t(5 + (7 * i) % 36) : 1;
  if (i % 7 == 0) {
    req.outbound_to = kDummyDepartments[(i + 5) % kDummyDepartments.size()];
    req.outbound_quantity = i % 5 == 0 ? std::max<std::int64_t>(1, req.inbound_quantity / 2) : 1;
  }
  return req;
}

Result<std::string> create_placeholder_photo(const std::filesystem::path& folder,
                                             std::string_view prefix, std::string_view item_type,
                                             std::uint64_t index) {
  // The prefix is checked before anything is drawn or any folder is created.
  if (!file_name::is_plain(prefix)) {
    return AppError::validation(fmt::format("not a plain file name prefix: {}", prefix));
  }
  const Rgb base = base_colour(item_type);
  const Rgb frame{std::uint8_t(base.r + kFrameLift), std::uint8_t(base.g + kFrameLift),
                  std::uint8_t(base.b + kFrameLift)};
  std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Ten pixels on every side are frame, which leaves a 280 x 180 interior in the base colour.
      const bool edge = x < kFrame || x >= kWidth - kFrame || y < kFrame || y >= kHeight - kFrame;
      const Rgb& c = edge ? frame : base;
      std::uint8_t* px = rgb.data() + (std::size_t(y) * kWidth + x) * 3;
      px[0] = c.r;
      px[1] = c.g;
      px[2] = c.b;
    }
  }
  TOLVO_TRY(create_folders(folder));
  const std::string name = file_name::sample_picture_name(prefix, index);
  TOLVO_TRY(picture_pipeline::write_rgb_jpeg(folder / name, rgb, kWidth, kHeight));
  return file_name::stored_photo_path(name);
}

}  // namespace tolvo::services::sample_data
