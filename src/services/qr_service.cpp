#include "services/qr_service.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <png.h>
#include <qrencode.h>

#include "lib/file_io.h"
#include "lib/file_name.h"
#include "services/code128.h"

namespace tolvo {

namespace fs = std::filesystem;

namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeFree>;

// The encoder reports its failures through errno.
std::string qrencode_failure(int code) {
  switch (code) {
    case ERANGE:
      return "data too long";
    case EINVAL:
      return "invalid input";
    case ENOMEM:
      return "out of memory";
    default:
      return os_error_text(code);
  }
}

// The QR symbol of `content`: error correction M, smallest version, never Micro QR.
Result<QrCodePtr> encode_qr(std::string_view content) {
  errno = 0;
  QRcode* raw = nullptr;
  if (content.find('\0') == std::string_view::npos) {
    // The encoder splits the text into numeric, alphanumeric and 8-bit segments as fits best;
    // case-sensitive, so lower-case letters are never folded into alphanumeric mode.
    const std::string text(content);
    raw = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    // A C string would end at the NUL; the whole content goes as one 8-bit segment instead.
    raw =
        QRcode_encodeData(static_cast<int>(content.size()),
                          reinterpret_cast<const unsigned char*>(content.data()), 0, QR_ECLEVEL_M);
  }
  if (raw == nullptr) {
    return AppError::internal(fmt::format("QR 생성 실패: {}", qrencode_failure(errno)));
  }
  return QrCodePtr(raw);
}

struct Png {
  std::string bytes;
  std::string error;  // libpng's message when encoding failed
};

// One 8-bit PNG of `pixels` (grey or RGBA rows, no padding), compressed once: the stream is
// written into room for the largest stream such an image can need, so the write never has to
// run a first time only to learn the size. That room is left uninitialised and only the pages
// the stream reaches are ever touched.
Png encode_png(const std::vector<std::uint8_t>& pixels, int width, int height, bool rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_GRAY;
  Png out;
  png_alloc_size_t room = PNG_IMAGE_PNG_SIZE_MAX(image);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(room);
    png_alloc_size_t size = room;
    if (png_image_write_to_memory(&image, buffer.get(), &size, 0, pixels.data(), 0, nullptr)) {
      out.bytes.assign(reinterpret_cast<const char*>(buffer.get()), size);
      break;
    }
    // Too little room (the bound can overflow only on 32-bit systems): size is what it needs.
    if (size <= room || attempt == 1) {
      out.error = image.message[0] != '\0' ? image.message : "the PNG could not be encoded";
      break;
    }
    room = size;
  }
  png_image_free(&image);
  return out;
}

// The symbol with its quiet zone, each module s x s pixels: dark 0, light 255.
Result<std::string> render_qr(const QRcode& code) {
  const int n = code.width;
  const int modules = n + 2 * QrService::kQuietModules;
  const int s = std::max(1, (QrService::kMinQrSide + modules - 1) / modules);
  const int side = modules * s;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 255);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if ((code.data[y * n + x] & 1) == 0) continue;
      const int px = (x + QrService::kQuietModules) * s;
      const int py = (y + QrService::kQuietModules) * s;
      for (int dy = 0; dy < s; ++dy) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(py + dy) * side + px;
        std::fill(row, row + s, std::uint8_t{0});
      }
    }
  }
  Png png = encode_png(pixels, side, side, false);
  if (!png.error.empty()) return AppError::image(png.error);
  return std::move(png.bytes);
}

// Bars black and spaces white, opaque; every row alike.
Result<std::string> render_barcode(const std::vector<bool>& modules) {
  constexpr int kPx = QrService::kBarcodeModulePixels;
  const std::size_t width = modules.size() * kPx;
  // Height 0.3 x width, truncated, but never below the minimum.
  std::size_t height = static_cast<std::size_t>(0.3 * static_cast<double>(width));
  if (height < std::size_t(QrService::kMinBarcodeHeight) + 1) height = QrService::kMinBarcodeHeight;
  if (width > std::size_t(PNG_UINT_31_MAX) / 4 || height > std::size_t(PNG_UINT_31_MAX)) {
    return AppError::internal("바코드 이미지 생성 실패: Size");
  }
  std::vector<std::uint8_t> row(width * 4);
  for (std::size_t m = 0; m < modules.size(); ++m) {
    const std::uint8_t v = modules[m] ? 0 : 255;
    for (int k = 0; k < kPx; ++k) {
      std::uint8_t* px = row.data() + (m * kPx + static_cast<std::size_t>(k)) * 4;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  }
  std::vector<std::uint8_t> pixels;
  pixels.reserve(row.size() * height);
  for (std::size_t y = 0; y < height; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
  Png png = encode_png(pixels, static_cast<int>(width), static_cast<int>(height), true);
  if (!png.error.empty()) {
    return AppError::internal(fmt::format("바코드 이미지 생성 실패: {}", png.error));
  }
  return std::move(png.bytes);
}

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return AppError::io_from(ec);
  return ok_status();
}

}  // namespace

Result<fs::path> QrService::file_for(std::string_view name, std::string_view suffix) const {
  // A token from a database restored from elsewhere could name a path; it never leaves qr_dir.
  if (!file_name::is_plain(name)) {
    return AppError::validation(
        fmt::format("코드 이미지 파일 이름으로 쓸 수 없는 토큰입니다: {}", name));
  }
  TOLVO_TRY(create_folder(qr_dir_));
  return qr_dir_ / fmt::format("{}{}", name, suffix);
}

Result<fs::path> QrService::generate(std::string_view content, std::string_view name) const {
  auto path = file_for(name, ".png");
  if (!path.ok()) return path;
  auto png = generate_bytes(content);
  if (!png.ok()) return std::move(png).error();
  auto written = write_file_replacing(*path, *png);
  if (!written.ok()) return AppError::image(written.error().detail());
  return path;
}

Result<std::string> QrService::generate_bytes(std::string_view content) const {
  auto code = encode_qr(content);
  if (!code.ok()) return std::move(code).error();
  return render_qr(**code);
}

Result<fs::path> QrService::generate_barcode(std::string_view content,
                                             std::string_view name) const {
  auto path = file_for(name, "_bc.png");
  if (!path.ok()) return path;
  auto png = generate_barcode_bytes(content);
  if (!png.ok()) return std::move(png).error();
  TOLVO_TRY(write_file_replacing(*path, *png));
  return path;
}

Result<std::string> QrService::generate_barcode_bytes(std::string_view content) const {
  auto modules = code128::encode_set_b(content);
  if (const auto* failure = std::get_if<code128::Failure>(&modules)) {
    return AppError::internal(fmt::format("바코드 생성 실패: {}", code128::failure_name(*failure)));
  }
  return render_barcode(std::get<std::vector<bool>>(modules));
}

std::optional<fs::path> QrService::stored_qr_file(std::string_view name) const {
  if (!file_name::is_plain(name)) return std::nullopt;
  fs::path path = qr_dir_ / fmt::format("{}.png", name);
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::nullopt;
  return path;
}

}  // namespace tolvo
