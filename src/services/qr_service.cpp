#include "services/qr_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <qrencode.h>

#include "lib/file_io.h"
#include "lib/file_name.h"
#include "services/code128.h"

namespace tolvo::services {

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

// The symbol with its quiet zone, each module s x s pixels: dark 0, light 255. The s pixel rows
// of one module row are alike, so each is drawn once, into the canvas's row.
Status render_qr(const QRcode& code, QrService::Canvas& canvas) {
  const int n = code.width;
  const int modules = n + 2 * QrService::kQuietModules;
  const int s = std::max(1, (QrService::kMinQrSide + modules - 1) / modules);
  const int side = modules * s;
  std::vector<std::uint8_t>& row = canvas.row;
  row.resize(static_cast<std::size_t>(side));
  int drawn = -2;  // the symbol row that `row` holds; -1 for the quiet zone
  auto rows = [&](std::uint32_t y) -> const std::uint8_t* {
    int symbol_row = static_cast<int>(y) / s - QrService::kQuietModules;
    if (symbol_row < 0 || symbol_row >= n) symbol_row = -1;
    if (symbol_row != drawn) {
      std::fill(row.begin(), row.end(), std::uint8_t{255});
      for (int x = 0; symbol_row >= 0 && x < n; ++x) {
        if ((code.data[symbol_row * n + x] & 1) == 0) continue;
        std::fill_n(row.data() + (x + QrService::kQuietModules) * s, s, std::uint8_t{0});
      }
      drawn = symbol_row;
    }
    return row.data();
  };
  const auto side_pixels = static_cast<std::uint32_t>(side);
  return canvas.png.encode(side_pixels, side_pixels, PngWriter::Format::Gray, rows);
}

// Bars black and spaces white, opaque; every row alike.
Status render_barcode(const std::vector<bool>& modules, QrService::Canvas& canvas) {
  constexpr int kPx = QrService::kBarcodeModulePixels;
  const std::uint64_t width = static_cast<std::uint64_t>(modules.size()) * kPx;
  // Height 0.3 x width, truncated, but never below the minimum.
  std::uint64_t height = static_cast<std::uint64_t>(0.3 * static_cast<double>(width));
  if (height < std::uint64_t(QrService::kMinBarcodeHeight) + 1) {
    height = QrService::kMinBarcodeHeight;
  }
  if (width > QrService::kMaxBarcodePixelBytes / (4 * height)) {
    return AppError::internal("바코드 이미지 생성 실패: Size");
  }
  std::vector<std::uint8_t>& row = canvas.row;
  row.resize(static_cast<std::size_t>(width) * 4);
  for (std::size_t m = 0; m < modules.size(); ++m) {
    const std::uint8_t v = modules[m] ? 0 : 255;
    for (int k = 0; k < kPx; ++k) {
      std::uint8_t* px = row.data() + (m * kPx + static_cast<std::size_t>(k)) * 4;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  }
  auto rows = [&row](std::uint32_t) -> const std::uint8_t* { return row.data(); };
  Status encoded =
      canvas.png.encode(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        PngWriter::Format::Rgba, rows);
  if (!encoded) {
    return AppError::internal(fmt::format("바코드 이미지 생성 실패: {}", encoded.error().detail()));
  }
  return ok_status();
}

// The QR code of `content`, as PNG bytes in the canvas.
Status draw_qr(std::string_view content, QrService::Canvas& canvas) {
  TOLVO_ASSIGN_OR_RETURN(auto code, encode_qr(content));
  return render_qr(*code, canvas);
}

// The Code 128 barcode of `content`, as PNG bytes in the canvas.
Status draw_barcode(std::string_view content, QrService::Canvas& canvas) {
  auto modules = code128::encode_set_b(content);
  if (const auto* failure = std::get_if<code128::Failure>(&modules)) {
    return AppError::internal(fmt::format("바코드 생성 실패: {}", code128::failure_name(*failure)));
  }
  return render_barcode(std::get<std::vector<bool>>(modules), canvas);
}

}  // namespace

Result<fs::path> QrService::file_for(std::string_view name,
                                     std::string (*file_of)(std::string_view)) const {
  // A token from a database restored from elsewhere could name a path; it never leaves qr_dir.
  if (!file_name::is_plain(name)) {
    return AppError::validation(
        fmt::format("코드 이미지 파일 이름으로 쓸 수 없는 토큰입니다: {}", name));
  }
  TOLVO_TRY(qr_dir_.ready());
  return qr_dir_.path() / file_of(name);
}

Result<fs::path> QrService::generate(std::string_view content, std::string_view name) const {
  Canvas canvas;
  return generate(content, name, canvas);
}

Result<fs::path> QrService::generate(std::string_view content, std::string_view name,
                                     Canvas& canvas) const {
  auto path = file_for(name, file_name::qr_image_name);
  if (!path.ok()) return path;
  TOLVO_TRY(draw_qr(content, canvas));
  auto written = write_file_replacing(*path, canvas.png.bytes());
  if (!written.ok()) return AppError::image(written.error().detail());
  return path;
}

Result<std::string> QrService::generate_bytes(std::string_view content) const {
  Canvas canvas;
  TOLVO_TRY(draw_qr(content, canvas));
  return std::string(canvas.png.bytes());
}

Result<fs::path> QrService::generate_barcode(std::string_view content,
                                             std::string_view name) const {
  auto path = file_for(name, file_name::barcode_image_name);
  if (!path.ok()) return path;
  Canvas canvas;
  TOLVO_TRY(draw_barcode(content, canvas));
  TOLVO_TRY(write_file_replacing(*path, canvas.png.bytes()));
  return path;
}

Result<std::string> QrService::generate_barcode_bytes(std::string_view content) const {
  Canvas canvas;
  TOLVO_TRY(draw_barcode(content, canvas));
  return std::string(canvas.png.bytes());
}

std::optional<fs::path> QrService::stored_qr_file(std::string_view name) const {
  if (!file_name::is_plain(name)) return std::nullopt;
  fs::path path = qr_dir_.path() / file_name::qr_image_name(name);
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::nullopt;
  return path;
}

}  // namespace tolvo::services
