/*
 * Builds RC4 CryptoAPI-encrypted BIFF8 workbook streams for the reader's tests. with_filepass puts
 * a FILEPASS record right after the first BOF and moves each BOUNDSHEET position past it. That
 * record carries a provider header, the salt, and an enciphered verifier with its SHA-1.
 * encrypt_cryptoapi starts from that result and XORs record data with an RC4 key stream drawn per
 * 1,024-byte block. block_key derives each block's key from the salt, the password and the block
 * number.
 */
#include "support/xls_encryptor.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "support/xls_builder.h"
#include "workbook/compound_file.h"

namespace tolvo::testing::xls {

namespace {

constexpr std::uint16_t kBof = 0x0809, kFilePass = 0x002F, kBoundSheet = 0x0085;
// Record types whose data stays clear; the first two are BOF and FILEPASS themselves, and every
// other record after FILEPASS has its data enciphered.
constexpr std::array<std::uint16_t, 7> kClear = {0x0809, 0x002F, 0x00E1, 0x0195,
                                                 0x0194, 0x0196, 0x0138};
// Key-stream block size; blocks count from offset 0 of the whole stream, the BOF and FILEPASS
// bytes included.
constexpr std::size_t kBlock = 1024;

std::string sha1(std::string_view a, std::string_view b = {}) {
  std::string out(20, '\0');
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int n = 0;
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &n);
  EVP_MD_CTX_free(ctx);
  return out;
}

// RC4's key schedule and output, as its description gives them.
std::string rc4_stream(std::string_view key, std::size_t n) {
  std::array<unsigned char, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    // The key's bytes repeat over the 256 steps, so `key` must not be empty; each call restarts
    // the output at the generator's first byte.
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(n, '\0');
  for (std::size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[k] = static_cast<char>(s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

std::string utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += u16(static_cast<std::uint16_t>(c));
  return out;
}

// Block b's key: SHA-1 of the salted password's hash and b, cut to the key size; 40 bits padded
// with zero bytes to 128.
std::string block_key(const CryptoApiOptions& o, std::uint32_t block) {
  // Worked: 128 bits keep the first 16 of the 20 hash bytes, while 40 bits keep 5 and add eleven
  // zero bytes; the block number enters as four little-endian bytes.
  std::string key = sha1(sha1(o.salt, utf16(o.password)), u32(block)).substr(0, o.key_bits / 8);
  if (o.key_bits == 40) key.resize(16, '\0');
  return key;
}

std::uint16_t at16(std::string_view s, std::size_t i) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[i]) |
                                    static_cast<unsigned char>(s[i + 1]) << 8);
}

}  // namespace

std::string with_filepass(std::string_view clear, const CryptoApiOptions& o) {
  // The verifier, and its hash, enciphered with block 0's key stream in one run.
  const std::string verifier = "a verifier, 16 b";
  // One RC4 run covers all 36 bytes, so the 20-byte hash takes key-stream bytes 16 to 35 rather
  // than a restarted stream.
  std::string secret = verifier + sha1(verifier);
  const std::string ks = rc4_stream(block_key(o, 0), secret.size());
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<char>(secret[i] ^ ks[i]);
  const std::string provider = utf16(u"Microsoft Enhanced Cryptographic Provider v1.0") + u16(0);
  const std::string header = u32(0x04) + u32(0) + u32(0x6801) + u32(0x8004) +
                             u32(o.key_bits == 40 ? 0 : o.key_bits) + u32(1) + u32(0) + u32(0) +
                             provider;
  // The salt is written whole while its size field says 16, so o.salt must be 16 bytes long.
  const std::string filepass =
      record(kFilePass, u16(1) + u16(o.major) + u16(2) + u32(0x04) +
                            u32(static_cast<std::uint32_t>(header.size())) + header + u32(16) +
                            o.salt + secret.substr(0, 16) + u32(20) + secret.substr(16));

  // The stream with FILEPASS after the BOF; the sheets' positions move on by its size.
  const std::size_t bof_end = 4 + at16(clear, 2);
  // Only a stream that opens with a BOF record is accepted; FILEPASS goes right after that record.
  if (at16(clear, 0) != kBof) throw std::runtime_error("no BOF");
  std::string out(clear.substr(0, bof_end));
  out += filepass;
  out += clear.substr(bof_end);
  for (std::size_t at = 0; at + 4 <= out.size(); at += 4 + at16(out, at + 2)) {
    if (at16(out, at) != kBoundSheet) continue;
    std::uint32_t pos = 0;
    for (int i = 3; i >= 0; --i) pos = pos << 8 | static_cast<unsigned char>(out[at + 4 + i]);
    // Worked: a sheet at 1,000, with a FILEPASS record of 120 bytes (header included), now lies at
    // 1,120.
    const std::string moved = u32(pos + static_cast<std::uint32_t>(filepass.size()));
    std::copy(moved.begin(), moved.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }

  return out;
}

std::string encrypt_cryptoapi(std::string_view clear, const CryptoApiOptions& o) {
  std::string out = with_filepass(clear, o);
  const std::size_t bof_end = 4 + at16(out, 2);
  const std::size_t filepass_end = bof_end + 4 + at16(out, bof_end + 2);
  // Every byte to encrypt combines with the key stream of its 1,024-byte block, at its place.
  std::uint32_t block = UINT32_MAX;
  std::string stream;
  auto encrypt = [&](std::size_t from, std::size_t to) {
    for (std::size_t p = from; p < to; ++p) {
      // A byte's key-stream offset comes from its absolute place in the stream, so skipped headers
      // and clear records still use up key-stream positions; for example, byte 2,050 takes byte 2
      // of block 2's stream.
      if (p / kBlock != block) {
        block = static_cast<std::uint32_t>(p / kBlock);
        stream = rc4_stream(block_key(o, block), kBlock);
      }
      out[p] = static_cast<char>(out[p] ^ stream[p % kBlock]);
    }
  };
  for (std::size_t at = filepass_end; at + 4 <= out.size();) {
    const std::uint16_t type = at16(out, at);
    // The end is clamped to the stream, so a record claiming more data than remains stops at the
    // last byte and the loop ends.
    const std::size_t begin = at + 4, end = std::min(out.size(), begin + at16(out, at + 2));
    if (type == kBoundSheet) {
      // The four position bytes stay clear; the rest of BOUNDSHEET's data is enciphered.
      encrypt(begin + 4, end);
    } else if (std::find(kClear.begin(), kClear.end(), type) == kClear.end()) {
      encrypt(begin, end);
    }
    at = end;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> compound_streams(
    std::string_view file_bytes, const std::vector<std::string>& names) {
  auto file = workbook::CompoundFile::open(file_bytes);
  if (!file.ok()) throw std::runtime_error(file.error().display());
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : names) {
    auto stream = file->read_stream(name);
    if (!stream.ok() || !*stream) throw std::runtime_error("no stream " + name);
    out.emplace_back(name, std::move(**stream));
  }
  return out;
}

}  // namespace tolvo::testing::xls
