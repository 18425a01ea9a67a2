// Sample items for trying the program out: a fixed pattern of names, departments, quantities and
// destinations by position, each registered through InventoryService, with a generated
// placeholder picture as its photo and, for QR items, a QR file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "domain/requests.h"
#include "lib/result.h"

namespace tolvo::services::sample_data {

// Most items one call creates.
inline constexpr std::uint64_t kMaxCount = 2000;

// The registration request of sample item `index` (public_base_url left empty).
NewInventoryRequest request_for(std::uint64_t index);

// A 300 x 200 picture in the item type's colour with a lighter 10-pixel frame, written as
// "{prefix}_dummy{index:04}.jpg" in `folder` (created when missing); the stored photo path
// "uploads/{name}". Fails when `prefix` is no plain name or the picture cannot be written.
Result<std::string> create_placeholder_photo(const std::filesystem::path& folder,
                                             std::string_view prefix, std::string_view item_type,
                                             std::uint64_t index);

}  // namespace tolvo::services::sample_data
