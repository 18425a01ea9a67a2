#include "lib/base64.h"

#include <algorithm>
#include <vector>

#include <openssl/evp.h>

namespace tolvo {

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length; whole 3-byte groups per call keep the pieces joinable.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::vector<unsigned char> buf(kChunk / 3 * 4 + 1);
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    std::size_t n = std::min(kChunk, bytes.size() - at);
    int len = EVP_EncodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(bytes.data() + at),
                              static_cast<int>(n));
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
  }
  return out;
}

}  // namespace tolvo
