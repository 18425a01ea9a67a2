// ByteCursor: reads fields from the front of a byte view and moves past them, for the binary
// formats we parse (.xls records and their compound-file container, little-endian; picture
// headers, either order). Every read checks that its bytes are there: a read that would run
// past the end fails, returns false and consumes nothing, so a parser reads a record's fields
// in order and fails once, with the record's own message. A value type over bytes the caller
// keeps alive; any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvo {

class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::string_view bytes) : rest_(bytes) {}

  std::size_t remaining() const { return rest_.size(); }

  bool skip(std::size_t n) {
    if (rest_.size() < n) return false;
    rest_.remove_prefix(n);
    return true;
  }
  bool read_bytes(std::size_t n, std::string_view& out) {
    if (rest_.size() < n) return false;
    out = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  // Consumes `expected` when the bytes begin with it (a signature, a tag); else nothing.
  bool read_literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  bool read_u8(std::uint8_t& v) {
    if (rest_.empty()) return false;
    v = byte(0);
    rest_.remove_prefix(1);
    return true;
  }

  // Little-endian, as the Office binary formats and BMP and GIF headers store numbers.
  bool read_u16(std::uint16_t& v) {
    if (rest_.size() < 2) return false;
    v = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
    rest_.remove_prefix(2);
    return true;
  }
  bool read_u32(std::uint32_t& v) {
    if (rest_.size() < 4) return false;
    v = static_cast<std::uint32_t>(byte(0)) | static_cast<std::uint32_t>(byte(1)) << 8 |
        static_cast<std::uint32_t>(byte(2)) << 16 | static_cast<std::uint32_t>(byte(3)) << 24;
    rest_.remove_prefix(4);
    return true;
  }
  bool read_u64(std::uint64_t& v) {
    std::uint32_t low = 0, high = 0;
    if (rest_.size() < 8) return false;
    (void)read_u32(low);
    (void)read_u32(high);
    v = low | static_cast<std::uint64_t>(high) << 32;
    return true;
  }
  bool read_f64(double& v) {
    std::uint64_t bits = 0;
    if (!read_u64(bits)) return false;
    v = std::bit_cast<double>(bits);
    return true;
  }

  // Big-endian, as PNG chunks and JPEG segments store numbers.
  bool read_u16_be(std::uint16_t& v) {
    if (rest_.size() < 2) return false;
    v = static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
    rest_.remove_prefix(2);
    return true;
  }
  bool read_u32_be(std::uint32_t& v) {
    if (rest_.size() < 4) return false;
    v = static_cast<std::uint32_t>(byte(0)) << 24 | static_cast<std::uint32_t>(byte(1)) << 16 |
        static_cast<std::uint32_t>(byte(2)) << 8 | static_cast<std::uint32_t>(byte(3));
    rest_.remove_prefix(4);
    return true;
  }

 private:
  std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(rest_[i]); }

  std::string_view rest_;
};

}  // namespace tolvo
