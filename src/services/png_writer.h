// PngWriter: 8-bit PNG encoding through libpng's row interface, row by row into a buffer that
// the writer keeps from one picture to the next. Drawing many pictures with one writer allocates
// that buffer once; no picture needs its pixels whole in memory, nor room for the largest
// stream it could compress to. The bytes are those of libpng's simplified writer for the same
// pixels: an sRGB chunk, libpng's default filters and compression.
//
// One writer serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvo::services {

class PngWriter {
 public:
  enum class Format { Gray, Rgba };  // one byte a pixel, or four

  // Encodes one picture of `width` x `height` pixels whose row y (0 <= y < height, asked for
  // in order) is `rows(y)`: a pointer to its width x channels bytes, valid until the next
  // call. `rows` must not throw. On success bytes() holds the PNG until the next encode; a
  // failure is an Image error carrying libpng's message.
  template <class Rows>
  Status encode(std::uint32_t width, std::uint32_t height, Format format, Rows& rows) {
    return encode_rows(width, height, format, &rows, [](void* context, std::uint32_t y) {
      return (*static_cast<Rows*>(context))(y);
    });
  }

  std::string_view bytes() const { return out_; }

 private:
  // Room for libpng's message of a failed encode.
  static constexpr std::size_t kMessageRoom = 200;

  using RowFn = const std::uint8_t* (*)(void* context, std::uint32_t y);
  Status encode_rows(std::uint32_t width, std::uint32_t height, Format format, void* context,
                     RowFn row);

  std::string out_;
  char message_[kMessageRoom] = {};
};

}  // namespace tolvo::services
