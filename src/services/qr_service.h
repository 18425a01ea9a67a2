// QrService: the code images of items, drawn by us as PNG. A QR code (error correction M, the
// smallest version that holds the content, 8-bit grey, a quiet zone of four modules, at least
// 600 pixels a side) or a Code 128 barcode in character set B (RGBA, two pixels a module, no
// quiet zone). Each is drawn either into memory or into a file of the code-image folder
// ("qr" of the data folder): "{name}.png" for the QR code, "{name}_bc.png" for the barcode.
//
// Holds only its folder, fixed by AppState::create; the folder is created by the first write,
// which also removes the temporaries of writes killed mid-way. Every operation may run on any
// worker thread at the same time. A file is written under a temporary name beside it and
// renamed, so readers see the old picture or the new one, whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/file_io.h"
#include "lib/result.h"
#include "services/png_writer.h"

namespace tolvo::services {

class QrService {
 public:
  // Side of the drawn QR code (quiet zone included) that each picture reaches at least.
  static constexpr int kMinQrSide = 600;
  static constexpr int kQuietModules = 4;
  static constexpr int kBarcodeModulePixels = 2;
  static constexpr int kMinBarcodeHeight = 64;

  // A Code 128 picture of more bytes of pixels than this (some 680 characters, 15,000 pixels
  // wide) fails as "Size": its pixels grow with the square of its length, and a few thousand
  // characters would take many minutes to compress.
  static constexpr std::uint64_t kMaxBarcodePixelBytes = std::uint64_t{256} << 20;

  // What drawing works in: the PNG stream and one row of pixels. Drawing many pictures with
  // one canvas allocates them once. A canvas serves one thread at a time.
  struct Canvas {
    PngWriter png;
    std::vector<std::uint8_t> row;
  };

  explicit QrService(std::filesystem::path qr_dir) : qr_dir_(std::move(qr_dir)) {}

  const std::filesystem::path& qr_dir() const { return qr_dir_.path(); }

  // Writes the QR code of `content` to "{name}.png"; the path written. `name` must be a plain
  // file name (Validation otherwise, before anything is touched). Errors: Io (folder),
  // Internal "QR 생성 실패: {}" (content too long), Image (encoding or writing the file).
  Result<std::filesystem::path> generate(std::string_view content, std::string_view name) const;
  // The same, drawn in `canvas`: for drawing many files in a row.
  Result<std::filesystem::path> generate(std::string_view content, std::string_view name,
                                         Canvas& canvas) const;
  // The QR code of `content` as PNG bytes; nothing is written.
  Result<std::string> generate_bytes(std::string_view content) const;

  // Writes the Code 128 barcode of `content` to "{name}_bc.png"; the path written. Errors: as
  // generate_barcode_bytes, plus Validation (name), Io (folder or file).
  Result<std::filesystem::path> generate_barcode(std::string_view content,
                                                 std::string_view name) const;
  // The Code 128 barcode of `content` as PNG bytes. Errors: Internal "바코드 생성 실패: {}" with
  // the failure's name ("Character" for a character outside set B), Internal
  // "바코드 이미지 생성 실패: {}" when the picture cannot be made.
  Result<std::string> generate_barcode_bytes(std::string_view content) const;

  // The stored QR file "{name}.png" when `name` is a plain file name and such an entry exists;
  // an entry whose existence cannot be told counts as missing.
  std::optional<std::filesystem::path> stored_qr_file(std::string_view name) const;

 private:
  // The file `file_of` names for `name` in the folder, which is made ready; `name` must be plain.
  Result<std::filesystem::path> file_for(std::string_view name,
                                         std::string (*file_of)(std::string_view)) const;

  OutputFolder qr_dir_;
};

}  // namespace tolvo::services
