/*
 * Checks the table of compressed page files against the built files on disk: build_page_assets
 * must list exactly the three page paths in order, each entry must decompress through
 * read_page_asset to its built file and equal a fresh Brotli encoding at quality 11 and window 22,
 * and the one global hash must be the quoted SHA-256 of the plain script. find_page_asset and
 * read_page_asset match paths byte for byte, and read_page_asset refuses streams that are cut
 * short, followed by extra bytes, or not Brotli at all.
 */
#include "context/page_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace tolvo::context {
namespace {

const char* const kPagePaths[] = {"/index.html", "/assets/index-BlKaJfAc.js",
                                  "/assets/index-BtU8eBt_.css"};

std::string read_built(std::string_view path) {
  // The leading '/' is dropped because appending an absolute path with operator/ would replace the
  // source directory instead of joining it under build.
  std::filesystem::path file = std::filesystem::path(TOLVO_SOURCE_DIR) / "build" / path.substr(1);
  std::ifstream in(file, std::ios::binary);
  // EXPECT rather than ASSERT because the helper returns a value; a missing file yields an empty
  // string, which the callers then assert against.
  EXPECT_TRUE(in) << "missing built page file " << file;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(std::string_view plain, int quality, int window) {
  // The buffer starts at the encoder's worst-case bound; size goes in as that capacity and comes
  // back as the bytes actually written, which the resize keeps.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, window, BROTLI_DEFAULT_MODE, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(PageAssets, TableHoldsExactlyTheThreePageFiles) {
  PageAssets assets = build_page_assets();
  ASSERT_EQ(assets.files.size(), std::size(kPagePaths));
  for (std::size_t i = 0; i < assets.files.size(); ++i) {
    EXPECT_EQ(assets.files[i].path, kPagePaths[i]);
  }
}

TEST(PageAssets, EachEntryIsTheBuiltFileAtQuality11AndWindow22) {
  PageAssets assets = build_page_assets();
  for (const char* path : kPagePaths) {
    SCOPED_TRACE(path);
    const PageAsset* file = find_page_asset(assets, path);
    ASSERT_NE(file, nullptr);
    std::string built = read_built(path);
    ASSERT_FALSE(built.empty());

    auto plain = read_page_asset(assets, path);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, built);

    // The stream header's first bits give the window: '1' then 22 - 17 in three bits.
    ASSERT_FALSE(file->brotli.empty());
    // Window 22 gives 22 - 17 = 5, binary 101, behind a set first bit, so the low four bits read
    // 1011, which is 0x0B.
    EXPECT_EQ(file->brotli[0] & 0x0F, 0x0B);
    std::vector<std::uint8_t> stored(file->brotli.begin(), file->brotli.end());
    EXPECT_EQ(stored, compress(built, 11, 22));
  }
}

TEST(PageAssets, DocumentLoadsTheScriptAndSheetByTheirKeys) {
  auto document = read_page_asset(build_page_assets(), "/index.html");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(*document,
            "<!doctype html>\n"
            "<html lang=\"ko\">\n"
            "  <head>\n"
            "    <meta charset=\"UTF-8\" />\n"
            "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"
            "    <title>Corvatile</title>\n"
            "    <script type=\"module\" crossorigin src=\"/assets/index-BlKaJfAc.js\"></script>\n"
            "    <link rel=\"stylesheet\" crossorigin href=\"/assets/index-BtU8eBt_.css\">\n"
            "  </head>\n"
            "  <body>\n"
            "    <div id=\"root\"></div>\n"
            "  </body>\n"
            "</html>\n");
}

TEST(PageAssets, GlobalHashIsTheSha256OfThePlainScript) {
  PageAssets assets = build_page_assets();
  std::string script = read_built("/assets/index-BlKaJfAc.js");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  ASSERT_EQ(EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr), 1);
  // A 32-byte digest takes 44 Base64 characters with one '=' of padding, so 64 bytes hold it with
  // its terminating zero; the resize cuts to the length EVP_EncodeBlock returns.
  std::string b64(64, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                      digest, static_cast<int>(size))));

  ASSERT_EQ(assets.global_hashes.size(), 1u);
  EXPECT_EQ(assets.global_hashes[0], "'sha256-" + b64 + "'");
  EXPECT_TRUE(std::regex_match(assets.global_hashes[0], std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
}

TEST(PageAssets, LookupIsExactByteForByte) {
  PageAssets assets = build_page_assets();
  // Changed case, a missing or extra slash, a bare directory and a query suffix all miss, so
  // lookup neither normalises nor strips anything from the path.
  for (const char* path : {"/INDEX.HTML", "/Index.html", "index.html", "/", "", "/index.html/",
                           "/assets/index-blkajfac.js", "/assets/", "/index.html?x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_page_asset(assets, path), nullptr);
    EXPECT_FALSE(read_page_asset(assets, path).has_value());
  }
}

TEST(PageAssets, ReadingGrowsPastTheFirstGuessAndRefusesDamagedStreams) {
  // 1 MiB of one byte compresses far beyond the reader's first buffer guess.
  std::string big(1 << 20, 'a');
  std::vector<std::uint8_t> whole = compress(big, 11, 22);
  std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 1);
  std::vector<std::uint8_t> trailing = whole;
  trailing.push_back(0);
  std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF};

  PageAssets assets;
  assets.files = {{"/big", whole}, {"/cut", cut}, {"/trailing", trailing}, {"/garbage", garbage}};
  EXPECT_EQ(read_page_asset(assets, "/big"), big);
  EXPECT_FALSE(read_page_asset(assets, "/cut").has_value());
  EXPECT_FALSE(read_page_asset(assets, "/trailing").has_value());
  EXPECT_FALSE(read_page_asset(assets, "/garbage").has_value());
}

}  // namespace
}  // namespace tolvo::context
