// The picture pipeline that every picture we store goes through, over libvips: a picture is
// decoded (by the format its caller names), checked (its header's pixel count, a JPEG cut
// short), shrunk to fit kMaxSide x kMaxSide with Lanczos3 (large JPEG and WebP pictures already
// while they are decoded), turned upright by its orientation tag, and encoded again without its
// metadata (JPEG at kJpegQuality, with alpha dropped and samples brought to 8 bits). libvips is
// started once, on first use, from whichever thread comes first; every function may run on any
// thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/file_io.h"
#include "lib/result.h"

namespace tolvo::services::picture_pipeline {

// Longer side of a stored picture; larger pictures are shrunk to fit, smaller ones kept.
inline constexpr int kMaxSide = 1920;
inline constexpr int kJpegQuality = 75;
// Most pixels a picture may claim: above the largest camera photos (a 200-megapixel phone
// sensor gives 16320 x 12240), so only broken or hostile files exceed it. They are refused from
// their header, before anything is decoded.
inline constexpr std::int64_t kMaxPixels = 250'000'000;

enum class Format { Jpeg, Png, Gif, Webp, Tiff };

// The extensions we decode and encode; anything else names no format.
std::optional<Format> format_for_extension(std::string_view ext);

// The format whose signature opens `bytes`, if it is one we decode.
std::optional<Format> format_by_signature(std::span<const std::byte> bytes);

// A picture to decode: the opened file `fd` (named `path` in messages), or `bytes` held in memory.
struct Source {
  const std::string* path = nullptr;
  int fd = -1;
  std::span<const std::byte> bytes;
};

// The photo file at `path`, opened for decoding. Anything but a regular file is refused (see
// open_regular_file): the decoder would wait for ever on a FIFO.
Result<FileHandle> open_source_file(const std::string& path);

// Decodes `src` as `in`, checks it, brings it to its stored size and upright, and writes it as
// `out` to `dest` through a temporary beside it, so that a failure (decoding runs lazily, during
// the write) leaves no partial file. Errors: Image, whichever step failed.
Status store_picture(Format in, const Source& src, Format out, const std::filesystem::path& dest);

// Writes an 8-bit RGB picture (rows without padding) as a JPEG of kJpegQuality to `dest`,
// replacing it whole through a temporary name. Errors: Image.
Status write_rgb_jpeg(const std::filesystem::path& dest, std::span<const std::uint8_t> rgb,
                      int width, int height);

// A picture re-encoded for a document that embeds only the common formats.
struct PortablePicture {
  std::string bytes;
  std::string extension;  // "png" or "jpg"
};

// The picture in `bytes` (format known from its content) shrunk and turned upright like a stored
// photo, then encoded as PNG when it has transparency and as JPEG of kJpegQuality otherwise.
// Errors: Image.
Result<PortablePicture> encode_portable(std::span<const std::byte> bytes);

}  // namespace tolvo::services::picture_pipeline
