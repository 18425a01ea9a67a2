// Trimming, splitting into characters and collapsing white space, on well-formed and
// ill-formed UTF-8; ASCII case folding, which leaves every other byte alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/text.h"

namespace tolvo {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  총무팀  ", "총무팀"},
      {"\u3000가 나\u3000", "가 나"},
      {"\u00a0a\u202f\u0085", "a"},
      {"\u200ba", "\u200ba"},          // U+200B is no White_Space
      {"\ufeffa", "\ufeffa"},          // neither is a byte-order mark
      {" a\xff ", "a\xff"},            // an ill-formed byte is kept
      {" \xe3\x80 ", "\xe3\x80"},      // so is a cut sequence
      {"\x80\u3000", "\x80"},          // a continuation before white space
      {"a\u3000\x80", "a\u3000\x80"},  // white space with a byte too many
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::trim(c.in), c.out) << c.in;
    EXPECT_EQ(text::trimmed(c.in), c.out) << c.in;
  }
}

TEST(Text, SplitsIntoCharactersWithBadBytesAlone) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {}},
      {"a가\U0001f600", {"a", "가", "\U0001f600"}},
      {"\xe4\xb8"
       "a",
       {"\xe4", "\xb8", "a"}},
      {"\xc0\x80\xff", {"\xc0", "\x80", "\xff"}},
      {"\xed\xa0\x80", {"\xed", "\xa0", "\x80"}},
  };
  for (const auto& c : cases) {
    const auto pieces = text::characters(c.in);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.out) << c.in;
  }
}

TEST(Text, CollapsesRunsOfWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"  a \t\n b  ", "a b"},
      {"가\u3000\u00a0나", "가 나"},
      {"a\xff  b", "a\xff b"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::collapse_white_space(c.in), c.out) << c.in;
}

TEST(Text, FoldsAsciiLettersOnly) {
  struct Case {
    std::string in;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"", "", ""},
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},  // the neighbours of both letter ranges stay
      {"Pdf-Printer 1", "pdf-printer 1", "PDF-PRINTER 1"},
      {"iI", "ii", "II"},                       // in every locale
      {"ÉéÀ총무팀", "ÉéÀ총무팀", "ÉéÀ총무팀"},  // UTF-8 bytes are no letters
      {"\x80\xc3\xdf\xff", "\x80\xc3\xdf\xff", "\x80\xc3\xdf\xff"},
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ascii_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(text::ascii_upper(c.in), c.upper) << c.in;
  }
  EXPECT_TRUE(text::is_ascii_letter('a') && text::is_ascii_letter('Z'));
  for (char c : {'@', '[', '`', '{', '0', ':', '\xc3', '\xe9'})
    EXPECT_FALSE(text::is_ascii_letter(c));
}

TEST(Text, ComparesIgnoringAsciiCaseOnly) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"uploads", "UPLOADS", true},
      {"TRUE", "true", true},
      {"true", "true ", false},
      {"tru", "true", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"É", "é", false},  // non-ASCII letters keep their case
      {"총무팀", "총무팀", true},
      {"\xc3\x89", "\xe3\x89", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::equals_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(text::equals_ignore_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(Text, FindsNul) {
  EXPECT_FALSE(text::has_nul("abc"));
  EXPECT_TRUE(text::has_nul(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace tolvo
