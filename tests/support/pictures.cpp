/*
 * Makes test pictures with libvips from a horizontal gradient, then saves or encodes them by
 * extension, and reads back what a stored file holds. Each entry point calls start first, and each
 * libvips failure throws with libvips' own error text.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <vips/vips.h>

namespace tolvo::testing {

namespace {

void need(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + vips_error_buffer());
}

void start() {
  static bool started = false;
  // Only a successful init sets the flag. A failed init throws first, so the next call tries
  // again.
  if (!started) need(vips_init("tolvo-tests") == 0, "vips_init");
  started = true;
}

// A gradient (so encoders have real content) with the requested bands and depth. The caller
// unrefs the result.
VipsImage* make(const PictureSpec& spec) {
  start();
  VipsImage* xyz = nullptr;
  need(vips_xyz(&xyz, spec.width, spec.height, nullptr) == 0, "xyz");
  VipsImage* band = nullptr;
  need(vips_extract_band(xyz, &band, 0, nullptr) == 0, "extract");
  g_object_unref(xyz);
  VipsImage* one = nullptr;
  // Scales x so the last column nears 255: for width 64 the factor is 255/64, so x = 63 gives 251.
  need(vips_linear1(band, &one, 255.0 / std::max(1, spec.width), 0.0, "uchar", TRUE, nullptr) == 0,
       "linear");
  g_object_unref(band);
  // Every band is the same gradient image, including the alpha band when bands is 2 or 4.
  std::vector<VipsImage*> parts(static_cast<std::size_t>(spec.bands), one);
  VipsImage* joined = nullptr;
  need(vips_bandjoin(parts.data(), &joined, spec.bands, nullptr) == 0, "bandjoin");
  g_object_unref(one);
  VipsInterpretation interp = spec.bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  VipsImage* tagged = nullptr;
  need(vips_copy(joined, &tagged, "interpretation", interp, nullptr) == 0, "copy");
  g_object_unref(joined);
  // libvips writes the tag into the EXIF data of a JPEG it saves.
  if (spec.orientation != 1) vips_image_set_int(tagged, VIPS_META_ORIENTATION, spec.orientation);
  // Eight-bit pictures stop here. The 16-bit ones are converted to the RGB16 or GREY16
  // interpretation.
  if (!spec.sixteen) return tagged;
  VipsImage* deep = nullptr;
  need(vips_colourspace(tagged, &deep,
                        spec.bands >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16,
                        nullptr) == 0,
       "colourspace");
  g_object_unref(tagged);
  return deep;
}

}  // namespace

void write_picture(const std::filesystem::path& path, const PictureSpec& spec) {
  VipsImage* image = make(spec);
  std::string ext = path.extension().string();
  // Lowercasing lets .JPG and .JPEG take the JPEG branch with its explicit quality. Other formats
  // use libvips' defaults.
  std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
  int rc = (ext == ".jpg" || ext == ".jpeg")
               ? vips_jpegsave(image, path.c_str(), "Q", spec.jpeg_quality, nullptr)
               : vips_image_write_to_file(image, path.c_str(), nullptr);
  g_object_unref(image);
  need(rc == 0, "write");
}

std::vector<std::byte> encode_picture(const std::string& suffix, const PictureSpec& spec) {
  VipsImage* image = make(spec);
  void* buf = nullptr;
  size_t len = 0;
  int rc = vips_image_write_to_buffer(image, suffix.c_str(), &buf, &len, nullptr);
  g_object_unref(image);
  need(rc == 0, "encode");
  std::vector<std::byte> out(len);
  // The buffer libvips allocated is copied out and then released with g_free.
  std::memcpy(out.data(), buf, len);
  g_free(buf);
  return out;
}

PictureInfo read_picture(const std::filesystem::path& path) {
  start();
  PictureInfo info;
  // The loader is chosen by the file's contents, so a misnamed file reports its real format.
  const char* loader = vips_foreign_find_load(path.c_str());
  need(loader != nullptr, "find_load");
  info.loader = loader;
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  need(image != nullptr, "load");
  info.width = image->Xsize;
  info.height = image->Ysize;
  info.bands = image->Bands;
  info.eight_bit = image->BandFmt == VIPS_FORMAT_UCHAR;
  info.has_alpha = vips_image_hasalpha(image);
  g_object_unref(image);
  return info;
}

int jpeg_first_quant_value(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  // The scan starts past the two-byte start marker. It returns the byte after the precision/table
  // byte, so FF DB 00 43 00 08 gives 8, and a file with no DQT marker gives -1.
  for (std::size_t i = 2; i + 5 < b.size(); ++i) {
    // DQT marker, 2 length bytes, precision/table byte, then the table in zig-zag order.
    if (b[i] == 0xFF && b[i + 1] == 0xDB) return b[i + 5];
  }
  return -1;
}

std::vector<std::string> file_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go into ec, so a missing folder yields an empty list. Names are bare and sorted, which
  // keeps comparisons stable.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolvo::testing
