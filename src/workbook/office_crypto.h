// The ciphers and hashes that Office's workbook encryption is built from, over OpenSSL: the hash
// functions that the formats name, the password spin loop, HMAC, AES without padding and RC4.
// Only the workbook decryption code (xls_decryption, encrypted_package) uses it. Pure functions
// and value types; callable from any thread. RC4 lives in OpenSSL's legacy provider, which is
// loaded once, into a library context of its own, at the first RC4 key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/byte_cursor.h"

struct evp_cipher_ctx_st;

namespace tolvo::workbook::crypto {

enum class Hash { kMd5, kSha1, kSha256, kSha384, kSha512 };

// The hash an agile description names ("SHA512", "SHA-1", ...); none for one we do not have.
std::optional<Hash> hash_named(std::string_view name);
std::size_t hash_bytes(Hash hash);

// The hash of the parts, one after the other.
std::string digest(Hash hash, std::initializer_list<std::string_view> parts);

// The password hash's iterations: `rounds` times, h = H(round number as u32 LE + h).
std::string spin(Hash hash, std::string h, std::uint32_t rounds);

// HMAC over data given piece by piece.
class Hmac {
 public:
  Hmac(Hash hash, std::string_view key);
  ~Hmac();
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;
  void update(std::string_view piece);
  // The code, or none when OpenSSL failed.
  std::optional<std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// AES decryption of whole 16-byte blocks with a 16-, 24- or 32-byte key; false for another key
// size or a length that is not whole blocks. `out` may be `in`.
bool aes_ecb_decrypt(std::string_view key, std::string_view in, char* out);
bool aes_cbc_decrypt(std::string_view key, std::string_view iv, std::string_view in, char* out);

// An RC4 key stream. Keys of 5 to 16 bytes.
class Rc4 {
 public:
  Rc4();
  ~Rc4();
  Rc4(const Rc4&) = delete;
  Rc4& operator=(const Rc4&) = delete;
  // Starts the stream of a new key; false when RC4 cannot be had or the key is refused.
  bool rekey(std::string_view key);
  // Combines `n` bytes at `data` with the stream, in place (enciphering and deciphering alike).
  void apply(char* data, std::size_t n);
  // Moves the stream on by `n` bytes.
  void skip(std::size_t n);

 private:
  evp_cipher_ctx_st* ctx_;
};

// The EncryptionHeader and EncryptionVerifier of RC4 CryptoAPI and standard encryption, as they
// follow the header flags: the header's size (u32), the header, then the verifier. The views
// point into the bytes read.
struct CryptoApiHeader {
  std::uint32_t flags = 0;
  std::uint32_t algorithm = 0;
  std::uint32_t hash_algorithm = 0;
  std::uint32_t key_bits = 0;
  std::string_view salt;
  std::string_view verifier;
  std::string_view verifier_hash;
};
// False when the bytes are cut short, or when the salt or verifier hash sizes are not the ones the
// format fixes (16 and 20 bytes); `verifier_hash_bytes` is how many bytes the encrypted hash takes
// (20 for RC4, 32 for AES).
bool read_crypto_api_header(ByteCursor& c, std::size_t verifier_hash_bytes, CryptoApiHeader& out);

// Base64 text (standard alphabet, padded; white space ignored) as bytes; none when malformed.
std::optional<std::string> base64_decode(std::string_view text);

// A text as the formats hash passwords: UTF-16LE.
std::string utf16le(std::u16string_view text);
// A number as four little-endian bytes.
std::string le32(std::uint32_t v);

}  // namespace tolvo::workbook::crypto
