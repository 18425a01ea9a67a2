// Pictures whose headers claim more pixels than any photo has, built in memory in milliseconds:
// crafted headers (GIF, JPEG, WebP) and valid PNG and TIFF pictures whose deflate streams are
// written by hand, so a 60000 x 60000 picture costs 23 MB (PNG) or 0.5 MB (TIFF) instead of
// minutes of compression.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tolvo::testing {

using Bytes = std::vector<std::byte>;

// A 35-byte GIF: the screen and its one frame claim width x height (at most 65535 each).
Bytes gif_claiming(int width, int height);

// A small baseline JPEG whose frame header claims width x height; its scan data meets the end
// marker long before that many pixels (the decoder fills the rest in grey).
Bytes jpeg_claiming(int width, int height);

// A lossless WebP header claiming width x height (at most 16383 each) with no picture data.
Bytes webp_claiming(int width, int height);

// A valid 8-bit grey TIFF of width x height black pixels: one deflate strip a row, every strip
// pointing at the same bytes.
Bytes black_tiff(unsigned width, unsigned height);

// A valid 8-bit grey PNG of width x height black pixels (every row filtered "none").
Bytes black_png(unsigned width, unsigned height);

// A bomb by name, for tables of cases: its file extension and bytes.
struct Bomb {
  std::string name;
  std::string ext;
  Bytes bytes;
};

// One of each format, each claiming at least 268 million pixels.
std::vector<Bomb> picture_bombs();

}  // namespace tolvo::testing
