/*
 * Writes camera-style JPEGs by running an embedded Pillow script, then reads them back with
 * libvips to tell which coloured block sits at a point. The script draws the upright picture and
 * turns it by the inverse of the transpose that undoes the orientation, then stores the tag. A
 * viewer that honours the tag therefore shows red top left, green top right and blue bottom left.
 */
#include "support/oriented_jpeg.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include <vips/vips.h>

#include "support/workbook_probe.h"

namespace tolvo::testing {

namespace {

// The stored pixels are the upright picture turned by the inverse of the transpose with which
// Pillow's own table (ImageOps.exif_transpose) undoes each orientation.
constexpr char kWriteOriented[] = R"(
import sys
from PIL import Image
path, orientation, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
img = Image.new("RGB", (w, h), (128, 128, 128))
block = min(w, h) // 4
img.paste((255, 0, 0), (0, 0, block, block))
img.paste((0, 255, 0), (w - block, 0, w, block))
img.paste((0, 0, 255), (0, h - block, block, h))
T = Image.Transpose
undo = {2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM, 5: T.TRANSPOSE,
        6: T.ROTATE_270, 7: T.TRANSVERSE, 8: T.ROTATE_90}
inverse = {T.ROTATE_270: T.ROTATE_90, T.ROTATE_90: T.ROTATE_270}
if orientation in undo:
    img = img.transpose(inverse.get(undo[orientation], undo[orientation]))
exif = Image.Exif()
exif[0x0112] = orientation
img.save(path, "JPEG", quality=95, exif=exif.tobytes())
)";

// Loads the file as stored, without applying its orientation tag. The caller must unref the image,
// and a failure throws.
VipsImage* load(const std::filesystem::path& path) {
  if (vips_init("tolvo-tests") != 0) throw std::runtime_error("vips_init failed");
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (image == nullptr) throw std::runtime_error("cannot load " + path.string());
  return image;
}

}  // namespace

void write_oriented_jpeg(const std::filesystem::path& path, int orientation, int width,
                         int height) {
  run_python(kWriteOriented, {path.string(), std::to_string(orientation), std::to_string(width),
                              std::to_string(height)});
}

char mark_at(const std::filesystem::path& path, double x_fraction, double y_fraction) {
  VipsImage* image = load(path);
  double* values = nullptr;
  int n = 0;
  // Fractions become whole pixels by truncation: 0.95 of a 64-pixel width is pixel 60. Blocks are
  // min(w, h) / 4 wide, 12 pixels for 64 x 48, so the 5% and 95% points fall inside the corner
  // blocks.
  const int rc = vips_getpoint(image, &values, &n, int(x_fraction * image->Xsize),
                               int(y_fraction * image->Ysize), nullptr);
  g_object_unref(image);
  if (rc != 0 || n < 3) {
    g_free(values);
    throw std::runtime_error("cannot read a pixel of " + path.string());
  }
  const std::array<double, 3> got = {values[0], values[1], values[2]};
  g_free(values);
  const std::pair<char, std::array<double, 3>> marks[] = {
      {'r', {255, 0, 0}}, {'g', {0, 255, 0}}, {'b', {0, 0, 255}}, {'.', {128, 128, 128}}};
  for (const auto& [mark, want] : marks) {
    bool near = true;
    // A colour matches only when every channel is closer than 48 to it, which allows for JPEG
    // blur: (230, 20, 10) still reads as 'r'.
    for (int i = 0; i < 3; ++i) near = near && std::abs(got[i] - want[i]) < 48;
    if (near) return mark;
  }
  return '?';
}

std::string corner_marks(const std::filesystem::path& path) {
  return {mark_at(path, 0.05, 0.05), mark_at(path, 0.95, 0.05), mark_at(path, 0.05, 0.95),
          mark_at(path, 0.95, 0.95)};
}

bool has_orientation_tag(const std::filesystem::path& path) {
  VipsImage* image = load(path);
  const bool tagged = vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0;
  g_object_unref(image);
  return tagged;
}

}  // namespace tolvo::testing
