// The byte cursor of the binary readers: fields read in order, in either byte order, and a read
// that runs past the end (or a literal that is not there) fails without consuming, so the next
// read still sees its bytes.
#include "lib/byte_cursor.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvo {
namespace {

TEST(ByteCursor, ReadsLittleEndianFieldsInOrder) {
  // The 17 bytes are laid out as u8 01, u16 02 03 (0x0302), u32 04..07, one skipped zero, then
  // eight bytes ending F8 3F, which little-endian is 0x3FF8000000000000, the double 1.5, and
  // finally AA.
  const std::string bytes("\x01\x02\x03\x04\x05\x06\x07\x00\x00\x00\x00\x00\x00\x00\xF8\x3F\xAA",
                          17);
  ByteCursor c(bytes);
  std::uint8_t a = 0;
  std::uint16_t b = 0;
  std::uint32_t d = 0;
  double e = 0;
  std::string_view rest;
  ASSERT_TRUE(c.read_u8(a) && c.read_u16(b) && c.read_u32(d) && c.skip(1) && c.read_f64(e));
  EXPECT_EQ(a, 0x01);
  EXPECT_EQ(b, 0x0302);
  EXPECT_EQ(d, 0x07060504u);
  EXPECT_EQ(e, 1.5);
  ASSERT_TRUE(c.read_bytes(c.remaining(), rest));
  EXPECT_EQ(rest, "\xAA");
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(ByteCursor, ReadsBigEndianFieldsAndLiterals) {
  // 00 00 07 80 read big-endian is 1920 and 04 38 is 1080; the failed "GIF8" literal consumes
  // nothing, so "\x89PNG" still matches at offset 0.
  const std::string bytes("\x89PNG\x00\x00\x07\x80\x04\x38", 10);
  ByteCursor c(bytes);
  std::uint32_t width = 0;
  std::uint16_t height = 0;
  EXPECT_FALSE(c.read_literal("GIF8"));
  ASSERT_TRUE(c.read_literal("\x89PNG") && c.read_u32_be(width) && c.read_u16_be(height));
  EXPECT_EQ(width, 1920u);
  EXPECT_EQ(height, 1080u);
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(ByteCursor, AReadPastTheEndFailsAndConsumesNothing) {
  const std::string three("\x11\x22\x33", 3);
  struct Case {
    const char* what;
    // Each read returns true if it succeeded or if it changed its output (preset to 7, or a view
    // that starts empty), so every case must return false on three bytes.
    bool (*read)(ByteCursor&);
  } cases[] = {
      {"u32",
       [](ByteCursor& c) {
         std::uint32_t v = 7;
         return c.read_u32(v) || v != 7;
       }},
      {"u64",
       [](ByteCursor& c) {
         std::uint64_t v = 7;
         return c.read_u64(v) || v != 7;
       }},
      {"f64",
       [](ByteCursor& c) {
         double v = 7;
         return c.read_f64(v) || v != 7;
       }},
      {"u32 big-endian",
       [](ByteCursor& c) {
         std::uint32_t v = 7;
         return c.read_u32_be(v) || v != 7;
       }},
      {"literal", [](ByteCursor& c) { return c.read_literal("\x11\x22\x33\x44"); }},
      {"skip", [](ByteCursor& c) { return c.skip(4); }},
      {"bytes",
       [](ByteCursor& c) {
         std::string_view v;
         return c.read_bytes(4, v) || !v.empty();
       }},
  };
  // After each failed read all 3 bytes remain, and a u16 still takes 11 22 as 0x2211.
  for (const auto& k : cases) {
    ByteCursor c(three);
    EXPECT_FALSE(k.read(c)) << k.what << ": read, or changed its output";
    EXPECT_EQ(c.remaining(), 3u) << k.what;
    std::uint16_t v = 0;
    ASSERT_TRUE(c.read_u16(v)) << k.what;
    EXPECT_EQ(v, 0x2211) << k.what;
  }
  // With one byte left a u16 fails, a u8 takes 0x33, and the next u8 fails leaving b at 0x33.
  ByteCursor one(std::string_view(three).substr(2));
  std::uint16_t v = 0;
  std::uint8_t b = 0;
  EXPECT_FALSE(one.read_u16(v));
  EXPECT_TRUE(one.read_u8(b));
  EXPECT_FALSE(one.read_u8(b));
  EXPECT_EQ(b, 0x33);
}

}  // namespace
}  // namespace tolvo
