#include "platform/page_scheme.h"

#include <brotli/decode.h>

namespace tolvo::platform {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string asset_key(std::string_view request_path) {
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string path = percent_decode(request_path);
  std::size_t slashes = path.find_first_not_of('/');
  path.erase(0, slashes == std::string::npos ? path.size() : slashes);
  if (path.empty()) return "/index.html";
  return "/" + path;
}

std::string_view content_type(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  return "application/octet-stream";
}

std::optional<std::span<const std::uint8_t>> find_asset(const context::PageAssets& assets,
                                                        std::string_view key) {
  for (const auto& file : assets.files) {
    if (file.path == key) return file.brotli;
  }
  return std::nullopt;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t old_size = out.size();
    out.resize(old_size + (old_size < 64 * 1024 ? 64 * 1024 : old_size));
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + old_size);
    std::size_t avail_out = out.size() - old_size;
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.resize(out.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A stream that ends early asks for more input; trailing bytes after the end are damage too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<PageFile> serve_page(const context::PageAssets& assets,
                                   std::string_view request_path) {
  std::string key = asset_key(request_path);
  auto stored = find_asset(assets, key);
  if (!stored) return std::nullopt;
  auto bytes = brotli_decompress(*stored);
  if (!bytes) return std::nullopt;
  return PageFile{std::move(*bytes), content_type(key)};
}

std::optional<std::string_view> page_uri_path(std::string_view uri) {
  if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return std::nullopt;
  std::string_view rest = uri.substr(kPageOrigin.size());
  // "corvatile-app://localhost.evil/" or "...localhost:80/" are other origins.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  return rest;
}

bool is_page_origin_uri(std::string_view uri) { return page_uri_path(uri).has_value(); }

}  // namespace tolvo::platform
