#include "context/page_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace tolvo::context {

const PageAsset* find_page_asset(const PageAssets& assets, std::string_view path) {
  for (const PageAsset& file : assets.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::optional<std::string> read_page_asset(const PageAssets& assets, std::string_view path) {
  const PageAsset* file = find_page_asset(assets, path);
  if (file == nullptr) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string plain;
  std::size_t in_left = file->brotli.size();
  const std::uint8_t* in = file->brotli.data();
  // Page files compress about 3:1; growing from there keeps the copies few.
  plain.resize(file->brotli.size() * 4 + 1024);
  std::size_t written = 0;
  for (;;) {
    std::size_t out_left = plain.size() - written;
    auto* out = reinterpret_cast<std::uint8_t*>(plain.data()) + written;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &out, nullptr);
    written = plain.size() - out_left;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one whole stream.
      if (in_left != 0) return std::nullopt;
      plain.resize(written);
      return plain;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      plain.resize(plain.size() * 2);
      continue;
    }
    return std::nullopt;  // corrupt, or cut short (needs more input than there is)
  }
}

}  // namespace tolvo::context
