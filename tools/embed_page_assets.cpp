// Build-time tool: turns the built page into the C++ source of the program's page asset table.
//
//   embed_page_assets --out FILE.cpp --root BUILD_DIR --script PATH PATH...
//
// Each PATH ("/index.html", ...) names a file below BUILD_DIR; it becomes one table entry holding
// the file Brotli-compressed (quality 11, window 2^22). The plain bytes of the --script file give
// the table's one content-security hash, "'sha256-" + Base64(SHA-256(script)) + "'".
// The output is written to a temporary file and renamed, so a failed run leaves no half table.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBrotliQuality = 11;
constexpr int kBrotliWindowBits = 22;

struct Options {
  fs::path out;
  fs::path root;
  std::string script;
  std::vector<std::string> paths;
};

void fail(const std::string& message) {
  std::fprintf(stderr, "embed_page_assets: %s\n", message.c_str());
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        fail(std::string(name) + " needs a value");
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (a == "--out" || a == "--root" || a == "--script") {
      auto v = value(argv[i]);
      if (!v) return std::nullopt;
      if (a == "--out") o.out = *v;
      if (a == "--root") o.root = *v;
      if (a == "--script") o.script = *v;
    } else if (!a.empty() && a.front() == '/') {
      o.paths.emplace_back(a);
    } else {
      fail("unexpected argument '" + std::string(a) + "' (paths begin with '/')");
      return std::nullopt;
    }
  }
  if (o.out.empty() || o.root.empty() || o.script.empty() || o.paths.empty()) {
    fail("usage: embed_page_assets --out FILE.cpp --root DIR --script PATH PATH...");
    return std::nullopt;
  }
  bool script_listed = false;
  for (std::size_t i = 0; i < o.paths.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (o.paths[i] == o.paths[j]) {
        fail("path listed twice: " + o.paths[i]);
        return std::nullopt;
      }
    }
    script_listed = script_listed || o.paths[i] == o.script;
  }
  if (!script_listed) {
    fail("the script " + o.script + " is not among the listed paths");
    return std::nullopt;
  }
  return o;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    fail("cannot read " + file.string());
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    fail("cannot read " + file.string());
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t out_size = out.size();
  if (out_size == 0 ||
      !BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_DEFAULT_MODE, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("Brotli compression failed");
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

std::optional<std::string> csp_hash(const std::string& script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(script.data(), script.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    fail("SHA-256 failed");
    return std::nullopt;
  }
  std::string b64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest,
                          static_cast<int>(digest_size));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

// A C++ string literal; octal escapes cannot run into the characters that follow them.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string byte_array(const std::string& name, const std::string& bytes) {
  std::ostringstream out;
  out << "constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out << "\n   ";
    char buf[6];
    std::snprintf(buf, sizeof buf, " %u,",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out << buf;
  }
  out << "\n};\n";
  return out.str();
}

bool write_atomically(const fs::path& out, const std::string& text) {
  fs::path tmp = out;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(text.data(), static_cast<std::streamsize>(text.size())) || !f.flush()) {
      fail("cannot write " + tmp.string());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, out, ec);
  if (ec) {
    fail("cannot rename " + tmp.string() + " to " + out.string() + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) return 2;

  std::string arrays;
  std::string entries;
  std::string hash;
  for (std::size_t i = 0; i < options->paths.size(); ++i) {
    const std::string& path = options->paths[i];
    auto plain = read_file(options->root / path.substr(1));
    if (!plain) return 1;
    auto packed = compress(*plain);
    if (!packed) return 1;
    if (path == options->script) {
      auto h = csp_hash(*plain);
      if (!h) return 1;
      hash = *h;
    }
    std::string name = "kFile" + std::to_string(i);
    arrays += "// " + path + ": " + std::to_string(plain->size()) + " bytes, " +
              std::to_string(packed->size()) + " stored\n";
    arrays += byte_array(name, *packed);
    entries += "          {" + literal(path) + ", " + name + "},\n";
  }

  std::string source =
      "// Generated at build time by tools/embed_page_assets from the built page. Do not edit.\n"
      "#include \"context/page_assets.h\"\n\n"
      "namespace tolvo::context {\n\nnamespace {\n\n" +
      arrays +
      "\n}  // namespace\n\n"
      "PageAssets build_page_assets() {\n"
      "  return PageAssets{\n"
      "      {\n" +
      entries +
      "      },\n"
      "      {" +
      literal(hash) +
      "},\n"
      "  };\n"
      "}\n\n"
      "}  // namespace tolvo::context\n";
  return write_atomically(options->out, source) ? 0 : 1;
}
