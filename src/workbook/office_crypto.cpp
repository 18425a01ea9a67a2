/*
 * Wraps OpenSSL's EVP interface to give the Office encryption readers their hashes, spin loop,
 * HMAC, unpadded AES and RC4, plus the byte encodings they hash with. Each Hash value is turned
 * into an OpenSSL digest name by openssl_name, and digest, spin and Hmac all look their algorithm
 * up through it. Failures come back as an empty string, none or false rather than as exceptions,
 * so a caller sees them as a password that does not match or as bytes it cannot use. RC4 is
 * fetched once into a library context of its own, which a function-local static keeps.
 */
#include "workbook/office_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <algorithm>

#include "workbook/office_crypto_format.h"

namespace tolvo::workbook::crypto {

namespace {

// The name that OpenSSL's digest lookups know each Hash by; the return after the switch only
// covers a value outside the enum.
const char* openssl_name(Hash hash) {
  switch (hash) {
    case Hash::kMd5:
      return "MD5";
    case Hash::kSha1:
      return "SHA1";
    case Hash::kSha256:
      return "SHA256";
    case Hash::kSha384:
      return "SHA384";
    case Hash::kSha512:
      return "SHA512";
  }
  return "SHA1";
}

// Null when OpenSSL lacks the digest, so a later init fails and the caller gets an empty hash.
const EVP_MD* md_of(Hash hash) { return EVP_get_digestbyname(openssl_name(hash)); }

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The AES cipher for the key's length and mode; for example 32 bytes with cbc gives AES-256-CBC.
// Any other length gives null, which makes aes_decrypt return false.
const EVP_CIPHER* aes(std::size_t key_bytes, bool cbc) {
  switch (key_bytes) {
    case 16:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
      return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

// Padding is off because the formats pad to whole blocks themselves, so the final call adds no
// bytes and tail stays 0. The length must be whole blocks and must fit the int that EVP takes. For
// ECB, iv is null.
bool aes_decrypt(std::string_view key, const unsigned char* iv, std::string_view in, char* out,
                 bool cbc) {
  const EVP_CIPHER* cipher = aes(key.size(), cbc);
  if (cipher == nullptr || in.size() % 16 != 0 || in.size() > INT32_MAX) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  int n = 0, tail = 0;
  return ctx != nullptr &&
         EVP_DecryptInit_ex(ctx.get(), cipher, nullptr,
                            reinterpret_cast<const unsigned char*>(key.data()), iv) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out), &n,
                           reinterpret_cast<const unsigned char*>(in.data()),
                           static_cast<int>(in.size())) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out) + n, &tail) == 1;
}

// RC4 is in OpenSSL's legacy provider, which the default library context does not load; a
// context of our own keeps the rest of the program on the default algorithms. Made once, kept
// for the life of the process.
const EVP_CIPHER* rc4_cipher() {
  // If the legacy provider cannot be loaded, the static stays null for the life of the process,
  // and every rekey returns false.
  static const EVP_CIPHER* const cipher = []() -> const EVP_CIPHER* {
    OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
    if (lib == nullptr || OSSL_PROVIDER_load(lib, "legacy") == nullptr) return nullptr;
    return EVP_CIPHER_fetch(lib, "RC4", nullptr);
  }();
  return cipher;
}

}  // namespace

// Names are matched exactly and case-sensitively; SHA-1 is accepted in both spellings.
std::optional<Hash> hash_named(std::string_view name) {
  if (name == "SHA512") return Hash::kSha512;
  if (name == "SHA384") return Hash::kSha384;
  if (name == "SHA256") return Hash::kSha256;
  if (name == "SHA1" || name == "SHA-1") return Hash::kSha1;
  if (name == "MD5") return Hash::kMd5;
  return std::nullopt;
}

// The digest length in bytes, for example 20 for SHA-1 and 64 for SHA-512.
std::size_t hash_bytes(Hash hash) { return static_cast<std::size_t>(EVP_MD_get_size(md_of(hash))); }

std::string digest(Hash hash, std::initializer_list<std::string_view> parts) {
  MdCtx ctx(EVP_MD_CTX_new());
  // The buffer is sized for the largest digest and then cut down to the n bytes written.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int n = 0;
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), md_of(hash), nullptr) == 1;
  for (std::string_view p : parts) ok = ok && EVP_DigestUpdate(ctx.get(), p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n) == 1;
  // A failed hash matches no verifier, so the password is simply not the right one.
  out.resize(ok ? n : 0);
  return out;
}

// Each round hashes the round number as four little-endian bytes, then the previous result. With 0
// rounds, h comes back unchanged, cut to EVP_MAX_MD_SIZE. Any failure gives an empty string, which
// matches no verifier.
std::string spin(Hash hash, std::string h, std::uint32_t rounds) {
  // The algorithm fetched once for the whole loop: Excel's 100,000 rounds of SHA-512 are most of
  // the time it takes to open an encrypted package.
  EVP_MD* md = EVP_MD_fetch(nullptr, openssl_name(hash), nullptr);
  MdCtx ctx(EVP_MD_CTX_new());
  if (md == nullptr || ctx == nullptr) {
    EVP_MD_free(md);
    return {};
  }
  unsigned char buf[EVP_MAX_MD_SIZE];
  // The input is cut to the buffer, because each round writes its digest over the same buffer it
  // reads.
  unsigned int n = static_cast<unsigned int>(h.size());
  if (n > sizeof buf) n = sizeof buf;
  std::copy(h.begin(), h.begin() + n, buf);
  bool ok = true;
  for (std::uint32_t i = 0; i < rounds && ok; ++i) {
    const std::string round = le32(i);
    ok = EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), round.data(), round.size()) == 1 &&
         EVP_DigestUpdate(ctx.get(), buf, n) == 1 && EVP_DigestFinal_ex(ctx.get(), buf, &n) == 1;
  }
  EVP_MD_free(md);
  if (!ok) return {};
  return std::string(reinterpret_cast<const char*>(buf), n);
}

// ok stays false until init succeeds, and once false it never turns true again, so update does
// nothing and finish returns none.
struct Hmac::State {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* ctx = nullptr;
  bool ok = false;
  ~State() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
};

Hmac::Hmac(Hash hash, std::string_view key) : state_(std::make_unique<State>()) {
  state_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (state_->mac == nullptr) return;
  state_->ctx = EVP_MAC_CTX_new(state_->mac);
  if (state_->ctx == nullptr) return;
  // OSSL_PARAM takes a non-const char*, so the const_cast is needed; a size of 0 lets OpenSSL take
  // the name's length itself.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                                          const_cast<char*>(openssl_name(hash)), 0),
                         OSSL_PARAM_construct_end()};
  state_->ok = EVP_MAC_init(state_->ctx, reinterpret_cast<const unsigned char*>(key.data()),
                            key.size(), params) == 1;
}

Hmac::~Hmac() = default;

// A failure here is sticky: later pieces are skipped and finish reports none.
void Hmac::update(std::string_view piece) {
  state_->ok = state_->ok &&
               EVP_MAC_update(state_->ctx, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size()) == 1;
}

std::optional<std::string> Hmac::finish() {
  std::string out(EVP_MAX_MD_SIZE, '\0');
  std::size_t n = 0;
  if (!state_->ok || EVP_MAC_final(state_->ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                                   out.size()) != 1) {
    return std::nullopt;
  }
  out.resize(n);
  return out;
}

bool aes_ecb_decrypt(std::string_view key, std::string_view in, char* out) {
  return aes_decrypt(key, nullptr, in, out, false);
}

bool aes_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view in, char* out) {
  // A CBC vector is exactly one 16-byte block; any other size is refused before OpenSSL sees it.
  if (iv.size() != 16) return false;
  return aes_decrypt(key, reinterpret_cast<const unsigned char*>(iv.data()), in, out, true);
}

Rc4::Rc4() : ctx_(EVP_CIPHER_CTX_new()) {}

Rc4::~Rc4() { EVP_CIPHER_CTX_free(ctx_); }

// RC4's key length varies, so the cipher is set first, then the length, then the key. A 40-bit key
// is 5 bytes, and a 128-bit key is 16.
bool Rc4::rekey(std::string_view key) {
  const EVP_CIPHER* cipher = rc4_cipher();
  return ctx_ != nullptr && cipher != nullptr && key.size() >= 5 && key.size() <= 16 &&
         EVP_CipherInit_ex2(ctx_, cipher, nullptr, nullptr, 0, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(key.size())) == 1 &&
         EVP_CipherInit_ex2(ctx_, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                            nullptr, 0, nullptr) == 1;
}

void Rc4::apply(char* data, std::size_t n) {
  // A stream cipher's update cannot fail once keyed, and may work in place.
  while (n > 0) {
    // Work goes in pieces of at most 1 MiB so that each count fits EVP's int.
    const int piece = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
    int out = 0;
    auto* p = reinterpret_cast<unsigned char*>(data);
    (void)EVP_CipherUpdate(ctx_, p, &out, p, piece);
    data += piece;
    n -= static_cast<std::size_t>(piece);
  }
}

// Advances the key stream by enciphering a scratch buffer and throwing it away, so that a caller
// can reach a byte's offset without deciphering what comes before it.
void Rc4::skip(std::size_t n) {
  char sink[256];
  while (n > 0) {
    const std::size_t piece = std::min(n, sizeof sink);
    apply(sink, piece);
    n -= piece;
  }
}

// The header size must cover the fixed 32 bytes, which is why the five reads from h cannot fail
// and their result is ignored. The salt size must be 16 and the hash size field 20, yet
// verifier_hash_bytes are read (32 for AES). The views point into the bytes behind c.
bool read_crypto_api_header(ByteCursor& c, std::size_t verifier_hash_bytes, CryptoApiHeader& out) {
  std::uint32_t header_bytes = 0, salt_bytes = 0, hash_bytes = 0;
  std::string_view header;
  if (!c.read_u32(header_bytes) || header_bytes < kHeaderFixedBytes ||
      !c.read_bytes(header_bytes, header)) {
    return false;
  }
  ByteCursor h(header);
  std::uint32_t size_extra = 0;
  (void)(h.read_u32(out.flags) && h.read_u32(size_extra) && h.read_u32(out.algorithm) &&
         h.read_u32(out.hash_algorithm) && h.read_u32(out.key_bits));  // within the fixed part
  return c.read_u32(salt_bytes) && salt_bytes == kVerifierSaltBytes &&
         c.read_bytes(salt_bytes, out.salt) && c.read_bytes(kVerifierBytes, out.verifier) &&
         c.read_u32(hash_bytes) && hash_bytes == kSha1Bytes &&
         c.read_bytes(verifier_hash_bytes, out.verifier_hash);
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean.push_back(c);
  }
  // Base64 comes in groups of four characters, each group giving three bytes; the text must also
  // fit EVP's int.
  if (clean.size() % 4 != 0 || clean.size() > INT32_MAX) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding's bytes as data.
  std::size_t padding = 0;
  // For example, "QQ==" decodes to n = 3, and with 2 padding characters 1 byte is left.
  if (!clean.empty() && clean.back() == '=') ++padding;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Each UTF-16 code unit becomes its low byte followed by its high byte, so u"A" gives 0x41 0x00.
// Surrogate pairs pass through as their two units.
std::string utf16le(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// For example, 1 gives the bytes 01 00 00 00, as spin's round numbers need.
std::string le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

}  // namespace tolvo::workbook::crypto
