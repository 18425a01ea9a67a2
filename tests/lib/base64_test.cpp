// Base64 as pictures travel to the page: the standard alphabet, padded, no line breaks, also
// across the pieces a large picture is encoded in.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "lib/base64.h"

namespace tolvo {
namespace {

TEST(Base64, EncodesWithPaddingInTheStandardAlphabet) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      // The test vectors of RFC 4648, one to three bytes short of a whole group.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xfb\xff\xbf", "+/+/"},  // the two last letters of the alphabet, not "-" and "_"
      {"\xff", "/w=="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
}

TEST(Base64, LargeInputRoundTripsWithoutBreaksOrInnerPadding) {
  // Sizes around the 3 MiB pieces the encoder works in.
  constexpr std::size_t kPiece = 3 * 1024 * 1024;
  for (std::size_t size : {kPiece - 1, kPiece, kPiece + 1, kPiece + 2, 2 * kPiece + 1}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
    const std::string text = base64_encode(bytes);
    ASSERT_EQ(text.size(), (size + 2) / 3 * 4) << size;
    const std::size_t padding = (3 - size % 3) % 3;
    EXPECT_EQ(text.find('\n'), std::string::npos) << size;
    EXPECT_EQ(text.find('='), padding == 0 ? std::string::npos : text.size() - padding) << size;
    std::string decoded(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    ASSERT_EQ(static_cast<std::size_t>(n), decoded.size()) << size;
    decoded.resize(size);  // EVP_DecodeBlock keeps the padding's zero bytes
    EXPECT_EQ(decoded, bytes) << size;
  }
}

}  // namespace
}  // namespace tolvo
