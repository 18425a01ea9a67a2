// Real picture files for tests, made with libvips: solid or gradient pictures of a given size,
// band count and sample depth, and what a stored file turned out to be.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvo::testing {

struct PictureSpec {
  int width = 64;
  int height = 48;
  int bands = 3;          // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  bool sixteen = false;   // 16-bit samples (PNG and TIFF only)
  int jpeg_quality = 90;  // when written as JPEG
  int orientation = 1;    // the EXIF orientation tag a JPEG carries (1 to 8; 1 writes none)
};

// Writes a picture in the format that `path`'s extension names (libvips' own choice).
void write_picture(const std::filesystem::path& path, const PictureSpec& spec = {});
// The same picture encoded in memory, in the format of `suffix` (".png", ".jpg", ...).
std::vector<std::byte> encode_picture(const std::string& suffix, const PictureSpec& spec = {});

struct PictureInfo {
  int width = 0;
  int height = 0;
  int bands = 0;
  bool eight_bit = false;
  bool has_alpha = false;
  std::string loader;  // libvips' loader chosen by content, e.g. "VipsForeignLoadJpegFile"
};

PictureInfo read_picture(const std::filesystem::path& path);

// The first (DC) value of a JPEG file's first quantisation table; 8 for libjpeg quality 75.
int jpeg_first_quant_value(const std::filesystem::path& path);

std::vector<std::string> file_names(const std::filesystem::path& dir);

}  // namespace tolvo::testing
