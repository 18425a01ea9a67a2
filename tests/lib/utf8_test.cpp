// The one UTF-8 reader and writer: sequence boundaries, ill-formed parts and UTF-16 input.
#include <gtest/gtest.h>

#include <string>

#include "lib/utf8.h"

namespace tolvo {
namespace {

// Each case calls utf8_sequence_at at offset 0. It returns the length of the well-formed sequence
// starting there, or 0. It also writes the byte count of the bad part to its out-parameter. In the
// valid cases that count equals the length.
TEST(Utf8, MeasuresEachSequenceAndTheMaximalBadPart) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t length;  // 0: no well-formed sequence begins at 0
    std::size_t bad;     // the maximal part that could have begun one
  } cases[] = {
      {"ascii", "a", 1, 1},
      {"nul", std::string(1, '\0'), 1, 1},
      {"last one byte", "\x7f", 1, 1},
      {"first two bytes", "\xc2\x80", 2, 2},
      {"last two bytes", "\xdf\xbf", 2, 2},
      {"first three bytes", "\xe0\xa0\x80", 3, 3},
      {"before surrogates", "\xed\x9f\xbf", 3, 3},
      {"after surrogates", "\xee\x80\x80", 3, 3},
      {"last three bytes", "\xef\xbf\xbf", 3, 3},
      {"first four bytes", "\xf0\x90\x80\x80", 4, 4},
      {"max code point", "\xf4\x8f\xbf\xbf", 4, 4},
      {"only the first sequence", "\xc3\xa9\xff", 2, 2},
      {"lone continuation", "\x80", 0, 1},
      {"overlong two bytes C0", "\xc0\x80", 0, 1},
      {"overlong two bytes C1", "\xc1\xbf", 0, 1},
      {"overlong three bytes", "\xe0\x9f\xbf", 0, 1},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0, 1},
      {"high surrogate", "\xed\xa0\x80", 0, 1},
      {"low surrogate", "\xed\xbf\xbf", 0, 1},
      {"above max code point", "\xf4\x90\x80\x80", 0, 1},
      {"lead F5", "\xf5\x80\x80\x80", 0, 1},
      {"lead FF", "\xff", 0, 1},
      {"two of three bytes", "\xe4\xb8", 0, 2},
      {"three of four bytes", "\xf0\x9f\x98", 0, 3},
      {"lead alone", "\xc3", 0, 1},
      {"broken by ascii",
       "\xe4\xb8"
       "a",
       0, 2},
      {"broken third byte", "\xf0\x9f\xc0\x80", 0, 2},
  };
  for (const auto& c : cases) {
    // Seeded with 99, a value no case expects, so a call that leaves bad unwritten fails the next
    // check.
    std::size_t bad = 99;
    EXPECT_EQ(utf8_sequence_at(c.bytes, 0, bad), c.length) << c.name;
    EXPECT_EQ(bad, c.bad) << c.name;
    // The whole text is valid exactly when the first sequence covers every byte. For example,
    // "only the first sequence" measures 2 against 3 bytes, so it is invalid.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.length == c.bytes.size()) << c.name;
  }
}

TEST(Utf8, MeasuresFromAPositionWithinTheText) {
  const std::string text = "a\xea\xb0\x80\xe4\xb8";  // "a", "가", then a cut sequence
  std::size_t bad = 0;
  // Offset 1 skips the leading "a" and lands on the first byte of the three-byte character.
  EXPECT_EQ(utf8_sequence_at(text, 1, bad), 3u);
  // Offset 4 starts the cut two-byte tail, which is not a whole sequence, so the length is 0.
  EXPECT_EQ(utf8_sequence_at(text, 4, bad), 0u);
  // The text is 1 + 3 + 2 = 6 bytes, so a bad part of 2 from offset 4 runs exactly to the end.
  EXPECT_EQ(4 + bad, text.size());  // cut by the end of the text
  // Offset 2 is a continuation byte inside the three-byte character; it begins nothing, so its bad
  // part is that single byte.
  EXPECT_EQ(utf8_sequence_at(text, 2, bad), 0u);
  EXPECT_EQ(bad, 1u);
}

TEST(Utf8, EncodesAndDecodesEachLengthAtItsBoundaries) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xAC00, "\xea\xb0\x80"},  // 가
      {0xD7FF, "\xed\x9f\xbf"},
      {0xE000, "\xee\x80\x80"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    // Starting from "x" shows that append_utf8 adds after existing content rather than replacing
    // it.
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
    // Decoding the same bytes must give back the code point, so each length is checked in both
    // directions at its lowest and highest value.
    EXPECT_EQ(decode_utf8(c.bytes), c.code_point)
        << std::hex << static_cast<unsigned>(c.code_point);
  }
}

TEST(Utf8, ValidTextIsEmptyOrWholeSequences) {
  // An empty text has no bad part and counts as valid.
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain 총무팀 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("plain \xe4\xb8"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80\xed\xb0\x80"));  // a surrogate pair written as UTF-8
}

TEST(Utf8, ReplacesEachMaximalBadPartOnce) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"총무팀", "총무팀"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe4\xb8"
       "a",
       r + "a"},  // one replacement for the cut sequence
      {"\xf0\x9f\x98", r},
      {"\xc0\x80", r + r},          // an overlong lead begins nothing, its continuation neither
      {"\xed\xa0\x80", r + r + r},  // a surrogate: three bytes that begin nothing
      {"\x80\x80", r + r},
      {"\xe4\xb8\xe4\xb8\x80", r + "\xe4\xb8\x80"},
  };
  for (const auto& c : cases) {
    // Each maximal bad part becomes one replacement character. In the last case the first two
    // bytes are a cut sequence and become one replacement. The three-byte sequence after them is
    // whole and is kept.
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    // The output must always pass validation, whatever the replacement count.
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.in))) << c.in;
  }
}

TEST(Utf8, ReadsUtf16AndReplacesLoneSurrogates) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    const char* name;
    std::u16string units;
    std::string out;
  } cases[] = {
      {"empty", u"", ""},
      {"bmp", u"a\u00e9\uac00", "a\xc3\xa9\xea\xb0\x80"},
      {"pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {"highest pair", u"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},
      {"high at the end", u"a\xd83d", "a" + r},
      {"high before ascii",
       u"\xd83d"
       u"a",
       r + "a"},
      {"two highs then a low", u"\xd83d\xd83d\xde00", r + "\xf0\x9f\x98\x80"},
      {"low alone", u"\xde00\xd83d", r + r},
  };
  for (const auto& c : cases) {
    // Each lone surrogate, high or low, becomes one replacement character. In "two highs then a
    // low", the first high has no low after it, and only the second high pairs with the low.
    std::string out = "x";
    append_utf8_of_utf16(out, c.units);
    EXPECT_EQ(out, "x" + c.out) << c.name;
  }
}

TEST(Utf8, CountsAndCutsInUtf16CodeUnitsOrBytesBetweenCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t units;
    std::size_t limit;         // of units, and of bytes
    std::string units_prefix;  // the start within the limit of units
    std::size_t bytes_prefix;  // the length of the start within the limit of bytes
  } cases[] = {
      {"empty", "", 0, 0, "", 0},
      {"ascii and controls", std::string("a\x01\r\0b", 5), 5, 3, std::string("a\x01\r", 3), 3},
      {"two and three bytes count one", "é가", 2, 1, "é", 0},
      {"four bytes count two", "a😀b", 4, 3, "a😀", 1},
      {"never half a pair", "a😀b", 4, 2, "a", 1},
      {"never half a character", "가가", 2, 4, "가가", 3},
      {"a limit beyond the text", "ab", 2, 10, "ab", 2},
  };
  for (const auto& c : cases) {
    // Characters of one to three bytes count one UTF-16 unit; four-byte characters count two, as a
    // surrogate pair.
    EXPECT_EQ(utf16_length(c.text), c.units) << c.name;
    // The cut is in UTF-16 units and never splits a pair. In "never half a pair" with limit 2, "a"
    // takes one unit and the emoji two. The total of 3 exceeds 2, so only "a" remains.
    EXPECT_EQ(utf16_prefix(c.text, c.limit), c.units_prefix) << c.name;
    // A limit equal to the text's own unit count must return the whole text.
    EXPECT_EQ(utf16_prefix(c.text, c.units), c.text) << c.name;
    // The same limit read as bytes never splits a UTF-8 sequence. In "never half a character", a
    // limit of 4 bytes fits one three-byte character but not the second, giving 3.
    EXPECT_EQ(utf8_prefix_length(c.text, c.limit), c.bytes_prefix) << c.name;
  }
}

}  // namespace
}  // namespace tolvo
