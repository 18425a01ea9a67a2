#include "support/picture_bombs.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "support/pictures.h"

namespace tolvo::testing {

namespace {

void put(Bytes& out, std::initializer_list<unsigned> bytes) {
  for (unsigned b : bytes) out.push_back(static_cast<std::byte>(b & 0xFF));
}
void put_text(Bytes& out, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) out.push_back(static_cast<std::byte>(*c));
}
void put_le16(Bytes& out, unsigned v) { put(out, {v, v >> 8}); }
void put_le32(Bytes& out, std::uint32_t v) { put(out, {v, v >> 8, v >> 16, v >> 24}); }
void put_be32(Bytes& out, std::uint32_t v) { put(out, {v >> 24, v >> 16, v >> 8, v}); }

std::uint32_t crc32(const std::byte* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c = table[(c ^ static_cast<std::uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

void put_png_chunk(Bytes& out, const char* type, const Bytes& body) {
  put_be32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  put_text(out, type);
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, crc32(out.data() + start, out.size() - start));
}

// Deflate's bit order: values least significant bit first, Huffman codes most significant first.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void bits(std::uint32_t value, int count) {
    acc_ |= std::uint64_t{value} << used_;
    used_ += count;
    while (used_ >= 8) {
      out_.push_back(static_cast<std::byte>(acc_ & 0xFF));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  static std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
    return r;
  }
  void code(std::uint32_t code, int length) { bits(reversed(code, length), length); }
  bool aligned() const { return used_ == 0; }
  void flush() {
    if (used_ > 0) out_.push_back(static_cast<std::byte>(acc_ & 0xFF));
    acc_ = 0;
    used_ = 0;
  }

 private:
  Bytes& out_;
  std::uint64_t acc_ = 0;
  int used_ = 0;
};

// A zlib stream of `count` zero bytes: one fixed-Huffman block holding a literal 0 and then
// copies of 258 bytes at distance 1 (13 bits each).
Bytes zlib_of_zeros(std::uint64_t count) {
  Bytes out;
  put(out, {0x78, 0x01});
  BitWriter w(out);
  w.bits(1, 1);  // final block
  w.bits(1, 2);  // fixed Huffman codes
  auto literal_zero = [&] { w.code(0x30, 8); };
  std::uint64_t left = count;
  if (left > 0) {
    literal_zero();
    --left;
  }
  // Length symbol 285 (258 bytes), then distance symbol 0 (1 byte back): 13 bits, so once the
  // writer is on a byte boundary every 8 copies are the same 13 bytes.
  const std::uint32_t copy = BitWriter::reversed(0xC5, 8);
  for (; left >= 258 && !w.aligned(); left -= 258) w.bits(copy, 13);
  Bytes eight;
  BitWriter block(eight);
  for (int i = 0; i < 8; ++i) block.bits(copy, 13);
  const std::uint64_t blocks = left / (8 * 258);
  std::size_t at = out.size();
  out.resize(at + blocks * eight.size());
  for (std::uint64_t i = 0; i < blocks; ++i, at += eight.size()) {
    std::memcpy(out.data() + at, eight.data(), eight.size());
  }
  left -= blocks * 8 * 258;
  for (; left >= 258; left -= 258) w.bits(copy, 13);
  for (; left > 0; --left) literal_zero();
  w.code(0, 7);  // end of block
  w.flush();
  // Adler-32 of zeros: the byte sum stays 1, the running sum grows by 1 a byte.
  put_be32(out, static_cast<std::uint32_t>(((count % 65521) << 16) | 1));
  return out;
}

}  // namespace

Bytes gif_claiming(int width, int height) {
  Bytes out;
  put_text(out, "GIF89a");
  put_le16(out, width);
  put_le16(out, height);
  put(out, {0x80, 0, 0});              // a global table of two colours
  put(out, {0, 0, 0, 255, 255, 255});  // black, white
  put(out, {0x2C, 0, 0, 0, 0});        // one frame at 0,0
  put_le16(out, width);
  put_le16(out, height);
  put(out, {0, 2, 2, 0x44, 0x01, 0});  // no local table; a tiny LZW stream
  put(out, {0x3B});
  return out;
}

Bytes jpeg_claiming(int width, int height) {
  Bytes out = encode_picture(".jpg", {.width = 16, .height = 16});
  bool patched = false;
  for (std::size_t i = 2; i + 8 < out.size(); ++i) {
    if (out[i] == std::byte{0xFF} && out[i + 1] == std::byte{0xC0}) {
      // Marker, length (2), precision (1), then height and width, big-endian.
      out[i + 5] = static_cast<std::byte>(height >> 8);
      out[i + 6] = static_cast<std::byte>(height & 0xFF);
      out[i + 7] = static_cast<std::byte>(width >> 8);
      out[i + 8] = static_cast<std::byte>(width & 0xFF);
      patched = true;
      break;
    }
  }
  if (!patched) throw std::runtime_error("no baseline frame header in the encoded JPEG");
  return out;
}

Bytes webp_claiming(int width, int height) {
  Bytes vp8l;
  put(vp8l, {0x2F});
  const std::uint32_t bits = static_cast<std::uint32_t>(width - 1) |
                             (static_cast<std::uint32_t>(height - 1) << 14);  // no alpha, v0
  put_le32(vp8l, bits);
  put(vp8l, {0, 0, 0});  // the start of a bit stream that never comes
  if (vp8l.size() % 2 != 0) put(vp8l, {0});
  Bytes out;
  put_text(out, "RIFF");
  put_le32(out, static_cast<std::uint32_t>(4 + 8 + vp8l.size()));
  put_text(out, "WEBPVP8L");
  put_le32(out, static_cast<std::uint32_t>(vp8l.size()));
  out.insert(out.end(), vp8l.begin(), vp8l.end());
  return out;
}

Bytes black_tiff(unsigned width, unsigned height) {
  const Bytes row = zlib_of_zeros(width);
  struct Entry {
    unsigned tag, type;  // type 3 SHORT, 4 LONG
    std::uint32_t count, value;
  };
  constexpr std::uint32_t kEntries = 9;
  const std::uint32_t offsets_at = 8 + 2 + kEntries * 12 + 4;
  const std::uint32_t counts_at = offsets_at + 4 * height;
  const std::uint32_t row_at = counts_at + 4 * height;
  const Entry entries[kEntries] = {
      {256, 4, 1, width},            // ImageWidth
      {257, 4, 1, height},           // ImageLength
      {258, 3, 1, 8},                // BitsPerSample
      {259, 3, 1, 8},                // Compression: deflate
      {262, 3, 1, 1},                // PhotometricInterpretation: black is zero
      {273, 4, height, offsets_at},  // StripOffsets
      {277, 3, 1, 1},                // SamplesPerPixel
      {278, 4, 1, 1},                // RowsPerStrip
      {279, 4, height, counts_at},   // StripByteCounts
  };
  Bytes out;
  put_text(out, "II");
  put_le16(out, 42);
  put_le32(out, 8);
  put_le16(out, kEntries);
  for (const Entry& e : entries) {
    put_le16(out, e.tag);
    put_le16(out, e.type);
    put_le32(out, e.count);
    if (e.type == 3) {
      put_le16(out, e.value);
      put_le16(out, 0);
    } else {
      put_le32(out, e.value);
    }
  }
  put_le32(out, 0);  // no further directory
  for (unsigned i = 0; i < height; ++i) put_le32(out, row_at);
  for (unsigned i = 0; i < height; ++i) put_le32(out, static_cast<std::uint32_t>(row.size()));
  out.insert(out.end(), row.begin(), row.end());
  return out;
}

Bytes black_png(unsigned width, unsigned height) {
  Bytes out;
  put(out, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  put(ihdr, {8, 0, 0, 0, 0});  // 8-bit grey, deflate, adaptive filters, not interlaced
  put_png_chunk(out, "IHDR", ihdr);
  put_png_chunk(out, "IDAT", zlib_of_zeros(std::uint64_t{height} * (std::uint64_t{width} + 1)));
  put_png_chunk(out, "IEND", {});
  return out;
}

std::vector<Bomb> picture_bombs() {
  return {
      {"gif_65535x65535", "gif", gif_claiming(65535, 65535)},
      {"jpeg_60000x60000", "jpg", jpeg_claiming(60000, 60000)},
      {"png_60000x60000", "png", black_png(60000, 60000)},
      {"webp_16383x16383", "webp", webp_claiming(16383, 16383)},
      {"tiff_60000x60000", "tif", black_tiff(60000, 60000)},
  };
}

}  // namespace tolvo::testing
