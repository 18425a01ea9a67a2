// Reading records from stored text: the same field tables as for arguments, plus positions,
// repeated keys and syntax errors.
#include <gtest/gtest.h>

#include "domain/requests.h"
#include "json/text_reader.h"

namespace tolvo {
namespace {

// Decodes the text into a fresh T and returns "" when it reads, or else the error's detail, so
// each case compares one string; every failure is also expected to be of Json kind.
template <class T>
std::string text_message(const std::string& text) {
  T record{};
  auto decoded = json::decode_text<T>(text, record, decode);
  if (decoded.ok()) return "";
  EXPECT_EQ(decoded.error().kind(), AppError::Kind::Json);
  return decoded.error().detail();
}

// One table row: name labels the test, text is the stored input, and message is the expected
// detail, with "" meaning the text reads.
struct Case {
  const char* name;
  std::string text;
  std::string message;
};
// Prints only the name, so a failing case is reported by its label and not by the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TextCases : public ::testing::TestWithParam<Case> {};

TEST_P(TextCases, ReadsDisposeRequest) {
  EXPECT_EQ(text_message<DisposeInventoryRequest>(GetParam().text), GetParam().message);
}

// Positions are 1-based: in "{}" column 2 is the closing brace; in the duplicate case column 26 is
// the closing quote of the second "qr_token". A wrong type is placed at a scalar's last character
// (column 14 for 12) but just before an opening bracket (column 12, the colon). Keys match only in
// their exact case, so "QR_TOKEN" is skipped as unknown. The array form fills the fields in order.
INSTANTIATE_TEST_SUITE_P(
    TextReader, TextCases,
    ::testing::Values(
        Case{"reads", R"(  {"qr_token":"a","note":"b"} )", ""},
        Case{"empty_object", "{}", "missing field `qr_token` at line 1 column 2"},
        Case{"missing_after_newlines", "{\n  \"qr_token\": \"a\"\n}",
             "missing field `note` at line 3 column 1"},
        Case{"duplicate_even_if_equal", R"({"qr_token":"a","qr_token":"a","note":""})",
             "duplicate field `qr_token` at line 1 column 26"},
        Case{"other_case_skipped", R"({"QR_TOKEN":"a","qr_token":"a","note":""})", ""},
        Case{"unknown_value_must_be_wellformed", R"({"x":[1,,2],"qr_token":"a","note":""})",
             "expected value at line 1 column 9"},
        Case{"invalid_type_after_scalar", R"({"qr_token":12,"note":""})",
             "invalid type: integer `12`, expected a string at line 1 column 14"},
        Case{"invalid_type_before_bracket", R"({"qr_token":[],"note":""})",
             "invalid type: sequence, expected a string at line 1 column 12"},
        Case{"trailing_value", R"({"qr_token":"a","note":""} {})",
             "trailing characters at line 1 column 28"},
        Case{"no_value", "   ", "EOF while parsing a value at line 1 column 3"},
        Case{"ends_early", R"({"qr_token":"a")", "EOF while parsing an object at line 1 column 15"},
        Case{"escapes_and_utf8", R"({"qr_token":"\u00e9\ud83d\ude00\t","note":"총무팀"})", ""},
        Case{"array_form", R"(["a","b"])", ""},
        Case{"array_short", R"(["a"])",
             "invalid length 1, expected struct DisposeInventoryRequest with 2 elements at line 1 "
             "column 5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextReader, DecodesEscapesIntoUtf8) {
  DisposeInventoryRequest req;
  ASSERT_TRUE(json::decode_text<DisposeInventoryRequest>(
                  R"({"qr_token":"\u00e9\ud83d\ude00\t\"","note":"총무팀"})", req, decode)
                  .ok());
  EXPECT_EQ(req.qr_token, "\xc3\xa9\xf0\x9f\x98\x80\t\"");
  EXPECT_EQ(req.note, "총무팀");
}

// Each bad byte string is reported at column 14, the first byte after the 13 characters of
// {"qr_token":", and a truncated sequence ("\xe4\xb8") is refused the same way.
TEST(TextReader, RefusesStringsThatAreNotUtf8) {
  // Lead bytes F5 to FF begin no sequence; overlong forms and surrogates are not UTF-8 either.
  for (const char* bytes : {"\xfb\x85\xb8", "\xf5\x80\x80\x80", "\xff", "\xc0\x80", "\xe0\x80\x80",
                            "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"}) {
    EXPECT_EQ(text_message<DisposeInventoryRequest>(std::string(R"({"qr_token":")") + bytes +
                                                    R"(","note":""})"),
              "invalid unicode code point at line 1 column 14")
        << bytes;
  }
  // Raw multibyte UTF-8 inside a string still reads.
  EXPECT_EQ(
      text_message<DisposeInventoryRequest>("{\"qr_token\":\"\xf0\x9f\x98\x80총\",\"note\":\"\"}"),
      "");
}

// 100000 open brackets must end in an error message rather than a crash; only that some message
// comes is checked.
TEST(TextReader, RefusesDeepNestingWithoutCrashing) {
  std::string deep(100000, '[');
  EXPECT_NE(text_message<DisposeInventoryRequest>(deep), "");
}

// 2^64 is one past the uint64 range, so it reads as a double; column 32 is its twentieth and last
// digit.
TEST(TextReader, IntegersBeyond64BitsReadAsFloatingPoint) {
  EXPECT_EQ(text_message<DisposeInventoryRequest>(R"({"qr_token":18446744073709551616})"),
            "invalid type: floating point `18446744073709552000.0`, expected a string at line 1 "
            "column 32");
}

}  // namespace
}  // namespace tolvo
