// The label layout as golden ZPL texts: both layouts, the size tiers, the font and magnification
// limits, the code-line rule and the three text functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/label_layout.h"
#include "domain/label_print_config.h"
#include "json/node.h"

namespace tolvo::commands {
namespace {

// Every field here is compared verbatim in the golden texts: the name and type as text lines, the
// asset code through code_lines, and the token as QR or fallback bar code data.
InventoryItem desk_lamp() {
  InventoryItem item;
  item.item_name = "Desk lamp";
  item.item_type = "IT equipment";
  item.asset_code = "QR-000123";
  item.qr_token = "3f9a0c1d2b4e5f60";
  return item;
}

// Only the size and copies are set; the printer fields keep their defaults because build_zpl reads
// only these three.
LabelPrintConfig label(double w, double h, std::uint32_t copies = 1) {
  LabelPrintConfig c;
  c.width_mm = w;
  c.height_mm = h;
  c.copies = copies;
  return c;
}

// The final line feed is not kept, and a tail after the last one is dropped but flagged. For
// example, "a\nb" yields {"a"} and a test failure.
std::vector<std::string> lines_of(const std::string& zpl) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = zpl.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(zpl.substr(start, nl - start));
  }
  EXPECT_EQ(start, zpl.size()) << "the text must end with a line feed";
  return lines;
}

// This is the inverse of lines_of: each line gets its own line feed, so the golden text ends with
// one, as lines_of requires.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// 50×30 mm becomes ^PW400 and ^LL240 at 8 dots per mm. The QR is 21 modules at magnification 10,
// so the text starts at 8 + 210 + 8 = 226 and is 400 - 226 - 16 = 158 wide. The code "QR-000123"
// splits at its hyphen.
TEST(LabelLayout, DefaultLabelQrLayoutIsTheGoldenText) {
  EXPECT_EQ(build_zpl(desk_lamp(), label(50, 30), "qr"),
            joined({"^XA", "^CI28", "^PW400", "^LL240", "^LH0,0", "^PQ1",
                    "^FO8,4^BQN,2,10^FDLA,3f9a0c1d2b4e5f60^FS",
                    "^FO226,4^A0N,18,18^FB158,1,0,L,0^FDDesk lamp^FS",
                    "^FO226,30^A0N,14,14^FB158,1,0,L,0^FDQR-^FS",
                    "^FO226,47^A0N,14,14^FB158,1,0,L,0^FD000123^FS",
                    "^FO226,67^A0N,14,14^FB158,1,0,L,0^FDIT equipment^FS", "^XZ"}));
}

// "QR-000123" is 134 modules, which is 268 dots at ^BY2. It is centred as (400 - 268) / 2 = 66,
// and the text fields span 400 - 2·8 = 384.
TEST(LabelLayout, DefaultLabelCode128LayoutIsTheGoldenText) {
  EXPECT_EQ(build_zpl(desk_lamp(), label(50, 30), "barcode"),
            joined({"^XA", "^CI28", "^PW400", "^LL240", "^LH0,0", "^PQ1", "^BY2",
                    "^FO66,10^BCN,72,Y,N,N^FDQR-000123^FS",
                    "^FO8,112^A0N,24,24^FB384,1,0,C,0^FDDesk lamp^FS",
                    "^FO8,140^A0N,18,18^FB384,1,0,C,0^FDIT equipment^FS", "^XZ"}));
}

// Twelve lines: six header commands, the QR, one name line, two code lines, the type and ^XZ. The
// magnification stays capped at 10, so x is still 226 while the width grows to 800 - 226 - 16 =
// 558.
TEST(LabelLayout, LargestTierKeepsMagnificationAndScalesFonts) {
  auto lines = lines_of(build_zpl(desk_lamp(), label(100, 70), "qr"));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[2], "^PW800");
  EXPECT_EQ(lines[3], "^LL560");
  EXPECT_EQ(lines[6], "^FO8,4^BQN,2,10^FDLA,3f9a0c1d2b4e5f60^FS");
  EXPECT_EQ(lines[7], "^FO226,4^A0N,41,41^FB558,1,0,L,0^FDDesk lamp^FS");
  EXPECT_EQ(lines[8], "^FO226,53^A0N,28,28^FB558,1,0,L,0^FDQR-^FS");
  EXPECT_EQ(lines[9], "^FO226,84^A0N,28,28^FB558,1,0,L,0^FD000123^FS");
  EXPECT_EQ(lines[10], "^FO226,118^A0N,28,28^FB558,1,0,L,0^FDIT equipment^FS");
}

// At 20×10 mm the height is 80 dots, so the magnification is (80 - 8) / 21 = 3 and x = 8 + 63 + 8
// = 79. The fonts stay at 18 and 14 although they crowd the label.
TEST(LabelLayout, TinyLabelUsesTheMinimumsAndMovesNothingToFit) {
  auto qr = lines_of(build_zpl(desk_lamp(), label(20, 10), "qr"));
  EXPECT_EQ(qr[6], "^FO8,4^BQN,2,3^FDLA,3f9a0c1d2b4e5f60^FS");
  EXPECT_EQ(qr[7], "^FO79,4^A0N,18,18^FB65,1,0,L,0^FDDesk lamp^FS");
  EXPECT_EQ(qr[8], "^FO79,30^A0N,14,14^FB65,1,0,L,0^FDQR-^FS");

  // With an empty asset code the bar code carries the token. At ^BY1 it is wider than the 144 free
  // dots, so it stays at the margin, and the name lands at y 80, the label's edge.
  InventoryItem no_code = desk_lamp();
  no_code.asset_code = "";
  auto bc = lines_of(build_zpl(no_code, label(20, 10), "barcode"));
  EXPECT_EQ(bc[6], "^BY1");
  EXPECT_EQ(bc[7], "^FO8,10^BCN,40,Y,N,N^FD3f9a0c1d2b4e5f60^FS");
  EXPECT_EQ(bc[8], "^FO8,80^A0N,20,20^FB144,1,0,C,0^FDDesk lamp^FS");
}

// Index 5 is ^PQ; a count of zero is raised to one, and other counts pass through.
TEST(LabelLayout, CopiesZeroPrintsOneLabel) {
  EXPECT_EQ(lines_of(build_zpl(desk_lamp(), label(50, 30, 0), "qr"))[5], "^PQ1");
  EXPECT_EQ(lines_of(build_zpl(desk_lamp(), label(50, 30, 5), "qr"))[5], "^PQ5");
}

// The comparison is byte-exact, with no trimming or case folding. An empty type or any other word
// yields the QR text unchanged.
TEST(LabelLayout, OnlyTheExactCodeTypeBarcodeSelectsCode128) {
  const std::string qr = build_zpl(desk_lamp(), label(50, 30), "qr");
  for (const char* type : {"Barcode", " barcode", "barcode ", "", "code128"}) {
    EXPECT_EQ(build_zpl(desk_lamp(), label(50, 30), type), qr) << type;
  }
}

// The name breaks after 10 and 21 characters. Tier 1 keeps one 10-character line; tier 2 allows
// two, so "UVWXYZ" is dropped without an ellipsis; tier 4's 20 fits "KLMNOPQRST UVWXYZ" (17).
TEST(LabelLayout, SizeTiersSetNameWidthAndLines) {
  InventoryItem item = desk_lamp();
  item.item_name = "ABCDEFGHIJ KLMNOPQRST UVWXYZ";
  struct Case {
    double w, h;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {50, 30, {"ABCDEFGHIJ"}},                        // tier 1: 10 characters, one line
      {60, 40, {"ABCDEFGHIJ", "KLMNOPQRST"}},          // tier 2: 12 characters, two lines
      {70, 50, {"ABCDEFGHIJ", "KLMNOPQRST"}},          // tier 3: 16 characters
      {100, 60, {"ABCDEFGHIJ", "KLMNOPQRST"}},         // tier 3 too (shorter side 60)
      {100, 70, {"ABCDEFGHIJ", "KLMNOPQRST UVWXYZ"}},  // tier 4: 20 characters
  };
  for (const auto& c : cases) {
    auto lines = lines_of(build_zpl(item, label(c.w, c.h), "qr"));
    std::vector<std::string> names;
    // Lines from 7 are name lines until the first code line, which for desk_lamp is "QR-". The
    // substr strips the leading "^FD" and the trailing "^FS".
    for (std::size_t i = 7; i < lines.size(); ++i) {
      const auto fd = lines[i].find("^FD");
      const std::string text = lines[i].substr(fd + 3, lines[i].size() - fd - 6);
      if (text == "QR-") break;
      names.push_back(text);
    }
    EXPECT_EQ(names, c.names) << c.w << "x" << c.h;
  }
}

// Each syllable is three UTF-8 bytes. Counting bytes, "무선 키보드" alone would already be 16 and
// exceed 12, so the first line would hold only "무선".
TEST(LabelLayout, HangulIsCountedInCharacters) {
  InventoryItem item = desk_lamp();
  item.item_name = "무선 키보드 및 마우스 세트";
  auto lines = lines_of(build_zpl(item, label(60, 40), "qr"));
  EXPECT_NE(lines[7].find("^FD무선 키보드 및^FS"), std::string::npos) << lines[7];
  EXPECT_NE(lines[8].find("^FD마우스 세트^FS"), std::string::npos) << lines[8];
}

// Byte lengths 17, 32 and 53 are the limits of QR versions 1 to 3 at level L. A longer token moves
// to 21, 25, 29 or 33 modules, and 232 divided by these gives 11 (capped at 10), 9, 8 and 7.
TEST(LabelLayout, TokenLengthChoosesTheModuleCount) {
  struct Case {
    std::size_t length;
    const char* mag;  // (240 - 8) / modules, at most 10
  };
  const Case cases[] = {{16, "10"}, {17, "10"}, {18, "9"}, {20, "9"}, {32, "9"},
                        {33, "8"},  {53, "8"},  {54, "7"}, {60, "7"}};
  for (const auto& c : cases) {
    InventoryItem item = desk_lamp();
    item.qr_token = std::string(c.length, 'a');
    EXPECT_EQ(lines_of(build_zpl(item, label(50, 30), "qr"))[6],
              std::string("^FO8,4^BQN,2,") + c.mag + "^FDLA," + item.qr_token + "^FS")
        << c.length;
  }
}

// The fallback code is "QR-" plus the token's first six bytes in upper case. "123456abcdef0000"
// gives "QR-123456", which then takes the legacy split like a real code.
TEST(LabelLayout, CodeTextWithoutAssetCodeComesFromTheToken) {
  struct Case {
    std::string token, asset_code;
    std::vector<std::string> code_lines;
    std::string barcode_data;
  };
  // "abcd가나" stops before the syllable whose bytes 5 to 7 would be cut, leaving "QR-ABCD". A blank
  // code prints "-", yet the bar code still uses the token.
  const Case cases[] = {
      {"3f9a0c1d2b4e5f60", "", {"QR-3F9A0C"}, "3f9a0c1d2b4e5f60"},
      {"123456abcdef0000", "", {"QR-", "123456"}, "123456abcdef0000"},
      // A code of spaces counts as a code in the QR layout, not for the bar code.
      {"3f9a0c1d2b4e5f60", "   ", {"-"}, "3f9a0c1d2b4e5f60"},
      // A short token, and one whose sixth byte is inside a Hangul syllable.
      {"ab", "", {"QR-AB"}, "ab"},
      {"abcd가나", "", {"QR-ABCD"}, "abcd가나"},
  };
  for (const auto& c : cases) {
    InventoryItem item = desk_lamp();
    item.qr_token = c.token;
    item.asset_code = c.asset_code;
    auto lines = lines_of(build_zpl(item, label(50, 30), "qr"));
    std::vector<std::string> codes;
    // At 50×30 the name is one line at index 7. The code lines run from 8 up to the type line and
    // ^XZ, the last two.
    for (std::size_t i = 8; i + 2 < lines.size(); ++i) {
      const auto fd = lines[i].find("^FD");
      codes.push_back(lines[i].substr(fd + 3, lines[i].size() - fd - 6));
    }
    EXPECT_EQ(codes, c.code_lines) << c.token;
    auto bc = lines_of(build_zpl(item, label(50, 30), "barcode"));
    EXPECT_NE(bc[7].find("^FD" + c.barcode_data + "^FS"), std::string::npos) << bc[7];
  }
}

// ^, ~ and line feeds each become a space, then the edges are trimmed. So "^XZ~JA\nlamp" becomes
// "XZ JA lamp", and an injected ^XZ or ~JA can no longer end or reset the label.
TEST(LabelLayout, ControlCharactersOfZplBecomeSpaces) {
  InventoryItem item = desk_lamp();
  item.item_name = "^XZ~JA\nlamp";
  item.item_type = "a^b";
  item.asset_code = "X~1";
  item.qr_token = "^tok~en\n";
  for (const char* type : {"qr", "barcode"}) {
    const std::string zpl = build_zpl(item, label(50, 30), type);
    // Only the layout's own commands remain: every ^ starts one of ours, no ~ is left.
    EXPECT_EQ(zpl.find('~'), std::string::npos) << zpl;
    EXPECT_EQ(zpl.find("^XZ~"), std::string::npos);
    EXPECT_NE(zpl.find("^FDXZ JA lamp^FS"), std::string::npos) << zpl;
    EXPECT_NE(zpl.find("^FDa b^FS"), std::string::npos) << zpl;
    EXPECT_NE(zpl.find("^FDX 1^FS"), std::string::npos) << zpl;
    // A line feed kept inside a field would split it over two lines and leave a blank line here.
    EXPECT_EQ(zpl.find("\n\n"), std::string::npos);
  }
  EXPECT_NE(build_zpl(item, label(50, 30), "qr").find("^FDLA,tok en^FS"), std::string::npos);
}

// A width of -5 clamps to 0 dots, and 1e12 mm saturates at the 32-bit maximum rather than
// wrapping. A NaN width also gives ^PW0.
TEST(LabelLayout, ImpossibleSizesSaturateInsteadOfWrapping) {
  auto lines = lines_of(build_zpl(desk_lamp(), label(-5, 1e12), "qr"));
  EXPECT_EQ(lines[2], "^PW0");
  EXPECT_EQ(lines[3], "^LL4294967295");
  lines = lines_of(build_zpl(desk_lamp(), label(std::nan(""), 30), "barcode"));
  EXPECT_EQ(lines[2], "^PW0");
  EXPECT_EQ(lines[6], "^BY1");  // available width raised to 50, too narrow for 134 modules
}

// The width is 12. The legacy rule takes only an upper-case "QR-" followed by six digits, keeping
// the last six, so "00012345" becomes "012345". Other long codes split at their last hyphen, which
// is dropped; codes without a usable hyphen wrap every 12 characters.
TEST(CodeLines, FollowTheLegacyHyphenAndWrapRules) {
  struct Case {
    std::string code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"QR-000123", {"QR-", "000123"}},
      {"kvl-QR-00012345", {"QR-", "012345"}},
      {"kvlstone-QR-000777", {"QR-", "000777"}},
      {"QR-12345", {"QR-12345"}},
      {"qr-000123", {"qr-000123"}},
      {"STK-000001", {"STK-000001"}},
      {"ABC-DEF-2024-000123", {"ABC-DEF-2024", "000123"}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"ABCDEFGHIJKL", "MNOPQRSTUVWX", "YZ"}},
      {"ABCDEFGHIJKL-", {"ABCDEFGHIJKL", ""}},
      {"", {"-"}},
      {"  QR-000123 ", {"QR-", "000123"}},
      {"QR-0001234", {"QR-0001234"}},  // seven digits: no legacy code
      // A hyphen piece longer than the width falls back to wrapping the whole text.
      {"AB-CDEFGHIJKLMNOP", {"AB-CDEFGHIJK", "LMNOP"}},
  };
  for (const auto& c : cases) EXPECT_EQ(code_lines(c.code, 12), c.lines) << c.code;
}

TEST(TextFunctions, WrapTruncateAndSanitize) {
  // A line limit of 0 gives the blank "-" like empty text. Words past the limit are dropped
  // without an ellipsis.
  EXPECT_EQ(wrap_lines("ab cde fg", 6, 3), (std::vector<std::string>{"ab", "cde fg"}));
  EXPECT_EQ(wrap_lines("   ", 6, 3), (std::vector<std::string>{"-"}));
  EXPECT_EQ(wrap_lines("one two three four", 5, 2), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(wrap_lines("abc", 5, 0), (std::vector<std::string>{"-"}));
  // The first 11 characters are kept, trailing space is trimmed and "…" is appended. "Heavy duty "
  // gives "Heavy duty…", and 11 syllables plus "…" make 12. Runs of spaces and tabs collapse to
  // one space.
  EXPECT_EQ(truncate_chars("Heavy   duty pallet  jack", 12), "Heavy duty…");
  EXPECT_EQ(truncate_chars(" a \t b ", 12), "a b");
  EXPECT_EQ(truncate_chars("가나다라마바사아자차카타파", 12), "가나다라마바사아자차카…");
  // Only the edges are trimmed: an inner \r or \t survives, while the ideographic space and the
  // no-break space count as blank.
  EXPECT_EQ(sanitize_zpl(" a^b~c\nd\r\te "), "a b c d\r\te");
  EXPECT_EQ(sanitize_zpl("\u3000x\u00a0"), "x");
}

// decode returns a falsy result on success and an error carrying a message on failure.
TEST(LabelPrintConfigDecode, ObjectAndArrayForms) {
  auto decode_text = [](const char* text, LabelPrintConfig& out) {
    return decode(*json::Node::from_dom(nlohmann::json::parse(text)), out);
  };
  LabelPrintConfig c;
  // An unknown key is ignored and the host is stored untrimmed.
  EXPECT_FALSE(decode_text(R"({"printer_name":"Z","printer_host":" 10.0.0.1 ","printer_port":9100,
      "width_mm":50,"height_mm":30.5,"copies":2,"extra":1})",
                           c));
  EXPECT_EQ(c.printer_name, "Z");
  EXPECT_EQ(c.printer_host, " 10.0.0.1 ");
  EXPECT_EQ(c.printer_port, 9100);
  EXPECT_EQ(c.width_mm, 50.0);
  EXPECT_EQ(c.height_mm, 30.5);
  EXPECT_EQ(c.copies, 2u);
  // The array form is positional: name, host, port, width, height, copies. A copies value of 0
  // decodes; it is raised to 1 only in the layout.
  EXPECT_FALSE(decode_text(R"(["a","",1,50,30,0])", c));
  EXPECT_EQ(c.printer_name, "a");

  struct Case {
    const char* text;
    const char* message;
  };
  // Every array length other than six, shorter or longer, gets the same message. Ports must fit 16
  // bits without sign, copies must be a whole number, and no number is read from a string.
  const Case failures[] = {
      {R"({"printer_name":"","printer_host":"","printer_port":1,"width_mm":1,"height_mm":1})",
       "missing field `copies`"},
      {R"(["a","",1,50,30])", "invalid length 5, expected struct LabelPrintConfig with 6 elements"},
      // Longer arrays name the six elements too.
      {R"(["a","",1,50,30,1,2])",
       "invalid length 7, expected struct LabelPrintConfig with 6 elements"},
      {R"(["a","",1,50,30,1,null,null])",
       "invalid length 8, expected struct LabelPrintConfig with 6 elements"},
      {"[]", "invalid length 0, expected struct LabelPrintConfig with 6 elements"},
      {R"("config")", "invalid type: string \"config\", expected struct LabelPrintConfig"},
      {R"(["a","",70000,50,30,1])", "invalid value: integer `70000`, expected u16"},
      {R"(["a","",-1,50,30,1])", "invalid value: integer `-1`, expected u16"},
      {R"(["a","",1,50,30,1.5])", "invalid type: floating point `1.5`, expected u32"},
      {R"(["a","",1,"50",30,1])", "invalid type: string \"50\", expected f64"},
      {R"([1,"",1,50,30,1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& f : failures) {
    // A fresh config per case, so no field is left over from an earlier decode.
    LabelPrintConfig out;
    auto err = decode_text(f.text, out);
    ASSERT_TRUE(err) << f.text;
    EXPECT_EQ(err->message, f.message) << f.text;
  }
}

}  // namespace
}  // namespace tolvo::commands
