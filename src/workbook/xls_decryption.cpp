#include "workbook/xls_decryption.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "lib/byte_cursor.h"
#include "workbook/biff_format.h"
#include "workbook/office_crypto.h"
#include "workbook/office_crypto_format.h"
#include "workbook/sheet.h"

namespace tolvo::workbook {

namespace {

using namespace crypto;

AppError refused() { return AppError::internal(kPasswordProtectedText); }
AppError cut() { return AppError::internal("암호화 정보(FILEPASS)가 잘렸거나 손상되었습니다"); }

// The key of each 1,024-byte block of the stream.
using BlockKey = std::function<std::string(std::uint32_t block)>;

// RC4 with MD5 (FILEPASS 1.1): the password's hash, cut to 40 bits and salted, hashed again;
// each block's key is that, cut to 40 bits, hashed with the block number.
BlockKey rc4_block_key(std::string_view salt) {
  const std::string h0 = digest(Hash::kMd5, {utf16le(kDefaultPassword)});
  std::string intermediate;
  for (std::size_t i = 0; i < kRc4IntermediateRepeats; ++i) {
    intermediate.append(h0, 0, kRc4TruncatedHashBytes);
    intermediate.append(salt);
  }
  const std::string h1 = digest(Hash::kMd5, {intermediate}).substr(0, kRc4TruncatedHashBytes);
  return [h1](std::uint32_t block) { return digest(Hash::kMd5, {h1, le32(block)}); };
}

// RC4 CryptoAPI: SHA-1 of the salted password, then of that and the block number, cut to the
// key size; a 40-bit key is padded with zero bytes to 128 bits.
BlockKey crypto_api_block_key(std::string_view salt, std::uint32_t key_bits) {
  const std::string h0 = digest(Hash::kSha1, {salt, utf16le(kDefaultPassword)});
  return [h0, key_bits](std::uint32_t block) {
    std::string key = digest(Hash::kSha1, {h0, le32(block)}).substr(0, key_bits / 8);
    if (key_bits == kRc4MinKeyBits) key.resize(kRc4PaddedKeyBytes, '\0');
    return key;
  };
}

// True when block 0's key turns the encrypted verifier into one whose hash is the encrypted
// verifier hash, deciphered on with the same key stream.
Result<bool> verifies(const BlockKey& key, std::string_view verifier,
                      std::string_view verifier_hash, Hash hash) {
  Rc4 rc4;
  if (!rc4.rekey(key(0))) {
    return AppError::internal(
        "이 컴퓨터의 OpenSSL에 RC4 암호가 없어 통합 문서의 암호를 풀 수 없습니다");
  }
  std::string v(verifier), h(verifier_hash);
  rc4.apply(v.data(), v.size());
  rc4.apply(h.data(), h.size());
  return digest(hash, {v}) == h;
}

// The key schedule that FILEPASS's data names, checked against its verifier; the refusal when the
// workbook is encrypted otherwise or with another password.
Result<BlockKey> key_for(std::string_view filepass) {
  ByteCursor c(filepass);
  std::uint16_t type = 0, major = 0, minor = 0;
  if (!c.read_u16(type)) return cut();
  if (type != kRc4Encryption) return refused();  // the XOR obfuscation, or unknown
  if (!c.read_u16(major) || !c.read_u16(minor)) {
    return cut();
  }
  if (major == kRc4Major && minor == kRc4Minor) {
    std::string_view salt, verifier, hash;
    if (!c.read_bytes(kRc4SaltBytes, salt) || !c.read_bytes(kRc4VerifierBytes, verifier) ||
        !c.read_bytes(kRc4VerifierHashBytes, hash)) {
      return cut();
    }
    BlockKey key = rc4_block_key(salt);
    TOLVO_ASSIGN_OR_RETURN(const bool right, verifies(key, verifier, hash, Hash::kMd5));
    if (!right) return refused();
    return key;
  }
  if (minor != kCryptoApiMinor || major < kCryptoApiMinMajor || major > kCryptoApiMaxMajor) {
    return refused();
  }
  std::uint32_t flags = 0;
  CryptoApiHeader header;
  if (!c.read_u32(flags) || !read_crypto_api_header(c, kSha1Bytes, header)) {
    return cut();
  }
  const std::uint32_t key_bits = header.key_bits == 0 ? kRc4MinKeyBits : header.key_bits;
  if ((header.algorithm != kAlgRc4 && header.algorithm != 0) ||
      (header.hash_algorithm != kAlgHashSha1 && header.hash_algorithm != 0) ||
      key_bits < kRc4MinKeyBits || key_bits > kRc4MaxKeyBits || key_bits % 8 != 0) {
    return refused();
  }
  BlockKey key = crypto_api_block_key(header.salt, key_bits);
  TOLVO_ASSIGN_OR_RETURN(const bool right,
                         verifies(key, header.verifier, header.verifier_hash, Hash::kSha1));
  if (!right) return refused();
  return key;
}

// Deciphers byte ranges of the stream in increasing order, rekeying at each block it enters.
class BlockDecipher {
 public:
  BlockDecipher(std::string& stream, BlockKey key) : s_(stream), key_(std::move(key)) {}

  void apply(std::size_t from, std::size_t to) {
    while (from < to) {
      const auto block = static_cast<std::uint32_t>(from / kXlsBlockBytes);
      const std::size_t in_block = from % kXlsBlockBytes;
      // Forward within a block the key stream moves on; anything else starts the block again.
      if (!block_ || *block_ != block || in_block < at_) {
        (void)rc4_.rekey(key_(block));  // a key of 5 to 16 bytes, which RC4 takes
        block_ = block;
        at_ = 0;
      }
      rc4_.skip(in_block - at_);
      const std::size_t n = std::min(to - from, kXlsBlockBytes - in_block);
      rc4_.apply(s_.data() + from, n);
      at_ = in_block + n;
      from += n;
    }
  }

 private:
  std::string& s_;
  BlockKey key_;
  Rc4 rc4_;
  std::optional<std::uint32_t> block_;
  std::size_t at_ = 0;  // where the current block's key stream stands
};

bool stays_clear(std::uint16_t type) {
  return std::find(std::begin(kClearRecords), std::end(kClearRecords), type) !=
         std::end(kClearRecords);
}

}  // namespace

Result<bool> decipher_workbook_stream(std::string& stream) {
  // Find FILEPASS among the globals' records; record headers are never encrypted.
  ByteCursor c(stream);
  std::uint16_t type = 0, length = 0, version = 0;
  std::string_view data;
  if (!c.read_u16(type) || type != biff::kBof || !c.read_u16(length) ||
      !c.read_bytes(length, data) || !ByteCursor(data).read_u16(version)) {
    return false;  // the reader says what is wrong
  }
  std::optional<std::string_view> filepass;
  while (!filepass && c.read_u16(type) && c.read_u16(length) && c.read_bytes(length, data)) {
    if (type == biff::kEof) break;
    if (type == biff::kFilePass) filepass = data;
  }
  if (!filepass) return false;
  // Excel 5 knew only the XOR obfuscation.
  if (version == biff::kBiff5Version) return refused();
  TOLVO_ASSIGN_OR_RETURN(BlockKey key, key_for(*filepass));

  BlockDecipher decipher(stream, std::move(key));
  std::size_t at = static_cast<std::size_t>(filepass->data() - stream.data()) + filepass->size();
  ByteCursor rest(std::string_view(stream).substr(at));
  while (rest.read_u16(type) && rest.read_u16(length)) {
    const std::size_t begin = at + biff::kRecordHeaderBytes;
    // A record cut off by the stream's end is deciphered as far as it goes; the reader reports it.
    const std::size_t end = std::min<std::size_t>(begin + length, stream.size());
    if (type == kBoundSheetRecord) {
      decipher.apply(std::min(begin + kBoundSheetClearBytes, end), end);
    } else if (!stays_clear(type)) {
      decipher.apply(begin, end);
    }
    if (!rest.skip(end - begin)) break;
    at = end;
  }
  return true;
}

}  // namespace tolvo::workbook
