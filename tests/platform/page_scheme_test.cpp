// Serving the page from the asset table: path rules, content types, byte-exact decompression.
// The table here is a small fixture compressed with the same Brotli settings the build uses.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <fstream>
#include <iterator>

#include "platform/page_scheme.h"

namespace tolvo::platform {
namespace {

// Compresses with Brotli at quality 11 and a 2^22-byte window. `size` goes in as the buffer's
// capacity and comes back as the bytes used, so the resize below trims the output to the real
// stream.
std::vector<std::uint8_t> compress(const std::string& plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void. A failed compression is reported and the test goes on.
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

class PageSchemeTest : public ::testing::Test {
 protected:
  PageSchemeTest() {
    // A script larger than one decoder buffer, with non-ASCII and NUL bytes.
    for (int i = 0; i < 20000; ++i) {
      script_ += "var v" + std::to_string(i) + "=\"\\u00e9\xea";
      // The NUL is pushed on its own because appending a string literal stops at its first NUL
      // byte.
      script_.push_back('\0');
      script_ += "\";\n";
    }
    // Default member initializers have already run when the body starts, so html_ and css_ hold
    // their text here and script_ has just been filled.
    html_br_ = compress(html_);
    js_br_ = compress(script_);
    css_br_ = compress(css_);
    // The table holds only compressed bytes, so every hit below also tests decompression back to
    // the plain text.
    assets_.files = {{"/index.html", html_br_},
                     {"/assets/index-BlKaJfAc.js", js_br_},
                     {"/assets/index-BtU8eBt_.css", css_br_}};
  }

  std::string html_ = "<!doctype html><title>Corvatile</title><div id=\"root\"></div>";
  std::string script_;
  std::string css_ = "body{margin:0}";
  std::vector<std::uint8_t> html_br_, js_br_, css_br_;
  context::PageAssets assets_;
};

TEST_F(PageSchemeTest, ServesEachFileWithItsType) {
  struct Case {
    const char* path;
    const std::string* body;  // null: not found
    const char* type;
  };
  // These cases expect query and fragment to be dropped, "" and "/" to mean the page, and extra or
  // missing leading slashes to be tolerated. Escapes are decoded before lookup. Matching is
  // case-sensitive, and a trailing slash, a decoded NUL, a dot segment and an unknown file all
  // miss.
  const Case cases[] = {
      {"/index.html", &html_, "text/html"},
      {"/", &html_, "text/html"},
      {"", &html_, "text/html"},
      {"/index.html?x#y", &html_, "text/html"},
      {"/?x", &html_, "text/html"},
      {"#frag", &html_, "text/html"},
      {"//index.html", &html_, "text/html"},
      {"index.html", &html_, "text/html"},
      {"/%69ndex.html", &html_, "text/html"},
      {"/assets/index-BlKaJfAc.js", &script_, "text/javascript"},
      {"/assets/index-BlKaJfAc.js?v=1", &script_, "text/javascript"},
      {"/assets%2Findex-BtU8eBt_.css", &css_, "text/css"},
      {"/INDEX.HTML", nullptr, ""},
      {"/Index.html", nullptr, ""},
      {"/assets/index-blkajfac.js", nullptr, ""},
      {"/index.html/", nullptr, ""},
      {"/index%2ehtml%00", nullptr, ""},
      {"/../index.html", nullptr, ""},
      {"/favicon.ico", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = serve_page(assets_, c.path);
    if (c.body == nullptr) {
      EXPECT_FALSE(file.has_value());
      continue;
    }
    // ASSERT stops the whole test here, so the dereferences below never touch an empty result.
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->bytes, *c.body);  // byte for byte
    EXPECT_EQ(file->content_type, c.type);
  }
}

TEST(PageScheme, PercentDecodingKeepsBrokenEscapes) {
  struct Case {
    const char* in;
    // A std::string rather than a C string, so the `%00` case can hold its decoded NUL.
    std::string out;
  };
  // Escapes that are truncated or have non-hex digits pass through unchanged. Decoded bytes are
  // not checked as UTF-8.
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%e2%9c%93", "\xe2\x9c\x93"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PageScheme, OnlyTheProgramsOwnOriginIsLocal) {
  struct Case {
    const char* uri;
    bool own;
  };
  // Only this scheme with the exact host `localhost` and no port counts; a path or query after it
  // is allowed.
  const Case cases[] = {
      {"corvatile-app://localhost/index.html", true},
      {"corvatile-app://localhost", true},
      {"corvatile-app://localhost?x", true},
      {"corvatile-app://localhost.evil.com/index.html", false},
      {"corvatile-app://localhost:8080/index.html", false},
      {"corvatile-app://other/index.html", false},
      {"https://localhost/index.html", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_origin_uri(c.uri), c.own) << c.uri;
}

TEST(PageScheme, ContentTypeByExtension) {
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/a/b.js"), "text/javascript");
  EXPECT_EQ(content_type("/a.css"), "text/css");
  // An unknown extension falls back to the generic binary type.
  EXPECT_EQ(content_type("/a.png"), "application/octet-stream");
}

}  // namespace
}  // namespace tolvo::platform

namespace tolvo::platform {
namespace {

// `key` starts with '/', so it joins directly onto "/build". A missing file yields an empty stream
// and so an empty string, which fails the comparison instead of crashing.
std::string read_built(const std::string& key) {
  std::ifstream in(std::string(TOLVO_SOURCE_DIR) + "/build" + key, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses the table the build embeds rather than the fixture, checking each served file against the
// build output on disk.
TEST(PageScheme, ServesTheBuiltPageByteForByte) {
  const context::PageAssets assets = context::build_page_assets();
  for (const char* key :
       {"/index.html", "/assets/index-BlKaJfAc.js", "/assets/index-BtU8eBt_.css"}) {
    auto file = serve_page(assets, key);
    ASSERT_TRUE(file.has_value()) << key;
    EXPECT_EQ(file->bytes, read_built(key)) << key;
  }
  auto doc = serve_page(assets, "/index.html?x#y");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->bytes, read_built("/index.html"));
  EXPECT_EQ(serve_page(assets, "/")->content_type, "text/html");
  EXPECT_FALSE(serve_page(assets, "/INDEX.HTML").has_value());
}

}  // namespace
}  // namespace tolvo::platform
