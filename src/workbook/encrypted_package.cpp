/*
 * Opens an Office package saved with the default password as a ZIP package. It reads the compound
 * file's EncryptionInfo stream to choose standard or agile encryption and derive the package key
 * (package_cipher), and locates the EncryptedPackage stream's pieces without copying them. It
 * checks the stated size and any integrity code, then gives libzip a seekable source whose
 * PackageReader deciphers one segment at a time as libzip reads. The reader keeps the file's bytes
 * and the CompoundFile alive, since the pieces point into them. Errors are Internal AppErrors:
 * refused() when the default password fails or the scheme is not handled, damaged() when the bytes
 * contradict themselves.
 */
#include "workbook/encrypted_package.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "lib/byte_cursor.h"
#include "lib/file_io.h"
#include "workbook/compound_file.h"
#include "workbook/office_crypto.h"
#include "workbook/office_crypto_format.h"
#include "workbook/sheet.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

using namespace crypto;

// The error for a package this code cannot open: wrong password, certificate only, or an unhandled
// cipher, as opposed to damaged().
AppError refused() { return AppError::internal(kPasswordProtectedText); }
AppError damaged(std::string_view why) {
  return AppError::internal(fmt::format("파일이 손상되었습니다: {}", why));
}
AppError damaged_info() { return damaged("암호화 정보(EncryptionInfo)를 읽을 수 없습니다"); }

// A key or vector cut to `n` bytes, or padded to them as agile encryption pads.
std::string fit(std::string v, std::size_t n) {
  // resize both cuts and pads: a 20-byte SHA-1 digest fitted to a 16-byte AES-128 key keeps its
  // first 16 bytes, while a shorter value gains kAgilePad bytes.
  v.resize(n, static_cast<char>(kAgilePad));
  return v;
}

// How the package's segments are deciphered.
struct PackageCipher {
  // Selects the mode: agile segments are AES-CBC with a per-segment vector, standard ones AES-ECB
  // with no vector.
  bool agile = false;
  std::string key;  // the package's AES key
  // Agile only: the per-segment vector is the hash of this salt and the segment's number.
  Hash hash = Hash::kSha1;
  std::string salt;
  std::size_t block_bytes = kAesBlockBytes;
  // Agile only: the integrity code of the whole EncryptedPackage stream, when the file has one.
  std::optional<std::string> hmac_key, hmac_value;
};

// --- Standard encryption ---------------------------------------------------------------------

std::size_t aes_key_bytes(std::uint32_t algorithm) {
  // Zero means an algorithm this reader has no key size for, which standard_cipher refuses.
  switch (algorithm) {
    case kAlgAes128:
      return 16;
    case kAlgAes192:
      return 24;
    case kAlgAes256:
      return 32;
    default:
      return 0;
  }
}

Result<PackageCipher> standard_cipher(ByteCursor c) {
  std::uint32_t flags = 0;
  CryptoApiHeader header;
  if (!c.read_u32(flags) || !read_crypto_api_header(c, kAesVerifierHashBytes, header)) {
    return damaged_info();
  }
  // An algorithm field of zero is taken as AES-128.
  const std::uint32_t algorithm = header.algorithm == 0 ? kAlgAes128 : header.algorithm;
  const std::size_t key_bytes = aes_key_bytes(algorithm);
  // Only CryptoAPI AES without external keys, a key size agreeing with the algorithm (AES-192 must
  // say 192 bits), and SHA-1 or an unset hash are deciphered.
  if ((header.flags & kFlagCryptoApi) == 0 || (header.flags & kFlagAes) == 0 ||
      (header.flags & kFlagExternal) != 0 || key_bytes == 0 || header.key_bits != 8 * key_bytes ||
      (header.hash_algorithm != 0 && header.hash_algorithm != kAlgHashSha1)) {
    return refused();
  }
  // SHA-1 of the salted password, spun, hashed with block 0, then stretched through the two pads
  // to as many bytes as the key needs.
  std::string h = digest(Hash::kSha1, {header.salt, utf16le(kDefaultPassword)});
  h = digest(Hash::kSha1, {spin(Hash::kSha1, h, kStandardSpinCount), le32(0)});
  // The hash is XORed into the start of each pad-filled buffer; the rest of each buffer keeps its
  // pad byte.
  std::string inner(kDerivationBufferBytes, static_cast<char>(kInnerPad));
  std::string outer(kDerivationBufferBytes, static_cast<char>(kOuterPad));
  for (std::size_t i = 0; i < h.size() && i < kDerivationBufferBytes; ++i) {
    inner[i] = static_cast<char>(inner[i] ^ h[i]);
    outer[i] = static_cast<char>(outer[i] ^ h[i]);
  }
  PackageCipher cipher;
  // Two 20-byte SHA-1 digests give 40 bytes: AES-128 takes the first 16, AES-256 the first 32,
  // reaching 12 bytes into the outer digest.
  cipher.key = (digest(Hash::kSha1, {inner}) + digest(Hash::kSha1, {outer})).substr(0, key_bytes);
  std::string verifier(header.verifier), verifier_hash(header.verifier_hash);
  // The verifier and its hash are deciphered with the derived key; SHA-1 of the verifier matches
  // the first 20 bytes of the deciphered hash only when the default password is the password,
  // otherwise refused.
  if (!aes_ecb_decrypt(cipher.key, verifier, verifier.data()) ||
      !aes_ecb_decrypt(cipher.key, verifier_hash, verifier_hash.data()) ||
      digest(Hash::kSha1, {verifier}) != verifier_hash.substr(0, kSha1Bytes)) {
    return refused();
  }
  return cipher;
}

// --- Agile encryption ------------------------------------------------------------------------

using Attributes = std::map<std::string, std::string, std::less<>>;

// The elements of the agile description that hold its parameters.
struct AgileXml {
  // Only the first keyData and dataIntegrity are kept, and only the first encryptedKey met inside
  // a keyEncryptor for the password.
  std::optional<Attributes> key_data, data_integrity, password_key;
  bool in_password_encryptor = false;
  bool doctype = false;
  XML_Parser parser = nullptr;
};

std::string_view local(std::string_view name) {
  // Drops any namespace prefix, so "p:encryptedKey" and "encryptedKey" match alike; attribute
  // names are stripped the same way.
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

Attributes attributes_of(const XML_Char** pairs) {
  Attributes out;
  // Expat passes name/value pairs ending in a null name; emplace keeps the first of a repeated
  // attribute.
  for (const XML_Char** p = pairs; p != nullptr && *p != nullptr; p += 2) {
    out.emplace(std::string(local(p[0])), p[1]);
  }
  return out;
}

void XMLCALL open_element(void* user, const XML_Char* name, const XML_Char** pairs) {
  auto& x = *static_cast<AgileXml*>(user);
  const std::string_view element = local(name);
  if (element == "keyData" && !x.key_data) {
    x.key_data = attributes_of(pairs);
  } else if (element == "dataIntegrity" && !x.data_integrity) {
    x.data_integrity = attributes_of(pairs);
  } else if (element == "keyEncryptor") {
    const Attributes a = attributes_of(pairs);
    const auto uri = a.find("uri");
    // Set for each keyEncryptor from its uri, cleared again when it closes, so an encryptedKey
    // counts only inside the password encryptor.
    x.in_password_encryptor = uri != a.end() && uri->second == kPasswordKeyEncryptor;
  } else if (element == "encryptedKey" && x.in_password_encryptor && !x.password_key) {
    x.password_key = attributes_of(pairs);
  }
}

void XMLCALL close_element(void* user, const XML_Char* name) {
  if (local(name) == "keyEncryptor") static_cast<AgileXml*>(user)->in_password_encryptor = false;
}

// The description carries no document type, and so no entities to expand.
void XMLCALL doctype_found(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& x = *static_cast<AgileXml*>(user);
  x.doctype = true;
  // Stopping non-resumably makes XML_Parse report failure, and the doctype flag is checked as
  // well.
  XML_StopParser(x.parser, XML_FALSE);
}

Result<AgileXml> parse_agile_xml(std::string_view xml) {
  // The size is capped before parsing, so an oversized description is damaged without being read.
  if (xml.size() > kMaxAgileXmlBytes) return damaged_info();
  AgileXml x;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return AppError::internal("메모리가 부족합니다");
  x.parser = parser;
  XML_SetUserData(parser, &x);
  XML_SetElementHandler(parser, open_element, close_element);
  XML_SetStartDoctypeDeclHandler(parser, doctype_found);
  const bool parsed =
      XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
  // Freeing the parser here is fine because x holds only copied strings.
  XML_ParserFree(parser);
  if (!parsed || x.doctype) return damaged_info();
  return x;
}

std::optional<std::uint32_t> number(const Attributes& a, std::string_view name) {
  const auto it = a.find(name);
  if (it == a.end()) return std::nullopt;
  std::uint32_t v = 0;
  const std::string& s = it->second;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole value must be decimal digits: "16 ", "" and values beyond u32 give none.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string> bytes(const Attributes& a, std::string_view name) {
  const auto it = a.find(name);
  if (it == a.end()) return std::nullopt;
  // None when the attribute is absent; otherwise whatever base64_decode yields for its text.
  return base64_decode(it->second);
}

std::string_view text(const Attributes& a, std::string_view name) {
  const auto it = a.find(name);
  // An absent attribute reads as empty, which then fails every comparison below.
  return it == a.end() ? std::string_view() : std::string_view(it->second);
}

// The cipher parameters that keyData and the password's encryptedKey share.
struct AgileParams {
  Hash hash = Hash::kSha1;
  std::size_t hash_bytes = 0;
  std::size_t key_bytes = 0;
  std::size_t block_bytes = 0;
  std::string salt;
};

Result<AgileParams> agile_params(const Attributes& a) {
  const auto salt_size = number(a, "saltSize"), block_size = number(a, "blockSize");
  const auto key_bits = number(a, "keyBits"), hash_size = number(a, "hashSize");
  auto salt = bytes(a, "saltValue");
  // Missing, unparsable or inconsistent values are damage: the decoded salt must be as long as
  // saltSize says, and nonzero up to kMaxSaltBytes.
  if (!salt_size || !block_size || !key_bits || !hash_size || !salt || salt->size() != *salt_size ||
      *salt_size == 0 || *salt_size > kMaxSaltBytes) {
    return damaged_info();
  }
  const auto hash = hash_named(text(a, "hashAlgorithm"));
  // AES in CBC mode is what Office writes; anything else we cannot decipher.
  if (!hash || text(a, "cipherAlgorithm") != "AES" ||
      text(a, "cipherChaining") != "ChainingModeCBC" || *block_size != kAesBlockBytes ||
      (*key_bits != 128 && *key_bits != 192 && *key_bits != 256) ||
      *hash_size != hash_bytes(*hash)) {
    // Well-formed but unhandled parameters are refused instead; hashSize must equal the named
    // hash's digest size, 64 for SHA-512.
    return refused();
  }
  // keyBits becomes bytes: 256 bits give a 32-byte key.
  return AgileParams{*hash, *hash_size, *key_bits / 8, *block_size, std::move(*salt)};
}

// AES-CBC deciphering of a whole-block secret, cut to `keep` bytes; none when it is shorter.
std::optional<std::string> unwrap(std::string_view key, std::string_view iv,
                                  std::optional<std::string> secret, std::size_t keep) {
  // The secret must be whole AES blocks and at least `keep` long: a 32-byte enciphered SHA-1
  // verifier hash deciphers to 32 bytes and is cut to 20.
  if (!secret || secret->size() < keep || secret->size() % kAesBlockBytes != 0 ||
      !aes_cbc_decrypt(key, iv, *secret, secret->data())) {
    return std::nullopt;
  }
  secret->resize(keep);
  return secret;
}

Result<PackageCipher> agile_cipher(ByteCursor c) {
  std::uint32_t reserved = 0;
  std::string_view xml;
  // The description follows a reserved u32 that must hold kAgileReserved; everything after it is
  // the XML.
  if (!c.read_u32(reserved) || reserved != kAgileReserved || !c.read_bytes(c.remaining(), xml)) {
    return damaged_info();
  }
  TOLVO_ASSIGN_OR_RETURN(AgileXml x, parse_agile_xml(xml));
  if (!x.key_data) return damaged_info();
  // Without a password encryptor the package opens only with a certificate.
  if (!x.password_key) return refused();
  TOLVO_ASSIGN_OR_RETURN(AgileParams data, agile_params(*x.key_data));
  TOLVO_ASSIGN_OR_RETURN(AgileParams password, agile_params(*x.password_key));
  const auto spin_count = number(*x.password_key, "spinCount");
  if (!spin_count) return damaged_info();
  // A spin count beyond kMaxSpinCount is refused rather than spun.
  if (*spin_count > kMaxSpinCount) return refused();

  // The password hash is the digest of salt then UTF-16LE password, spun spin_count times.
  std::string h = digest(password.hash, {password.salt, utf16le(kDefaultPassword)});
  h = spin(password.hash, h, *spin_count);
  // Each secret's key is the digest of that hash and the secret's block key, fitted to the
  // password's key size.
  auto key_for = [&](std::string_view block_key) {
    return fit(digest(password.hash, {h, block_key}), password.key_bytes);
  };
  // All three password secrets share this vector: the password salt fitted to the block size.
  const std::string iv = fit(password.salt, password.block_bytes);
  const auto input =
      unwrap(key_for(kVerifierInputBlockKey), iv,
             bytes(*x.password_key, "encryptedVerifierHashInput"), password.salt.size());
  const auto value =
      unwrap(key_for(kVerifierValueBlockKey), iv,
             bytes(*x.password_key, "encryptedVerifierHashValue"), password.hash_bytes);
  auto secret = unwrap(key_for(kKeyValueBlockKey), iv, bytes(*x.password_key, "encryptedKeyValue"),
                       data.key_bytes);
  if (!input || !value || !secret) return damaged_info();
  // Deciphered input and value agree only under the right password; otherwise the file needs a
  // different one.
  if (digest(password.hash, {*input}) != *value) return refused();

  PackageCipher cipher;
  cipher.agile = true;
  // The deciphered key value, data.key_bytes long, is the package's own AES key.
  cipher.key = std::move(*secret);
  cipher.hash = data.hash;
  cipher.salt = data.salt;
  cipher.block_bytes = data.block_bytes;
  if (x.data_integrity) {
    // The integrity secrets use the package key with vectors from the data salt and each block
    // key.
    auto vector = [&](std::string_view block_key) {
      return fit(digest(data.hash, {data.salt, block_key}), data.block_bytes);
    };
    cipher.hmac_key = unwrap(cipher.key, vector(kHmacKeyBlockKey),
                             bytes(*x.data_integrity, "encryptedHmacKey"), data.hash_bytes);
    cipher.hmac_value = unwrap(cipher.key, vector(kHmacValueBlockKey),
                               bytes(*x.data_integrity, "encryptedHmacValue"), data.hash_bytes);
    // A dataIntegrity element whose secrets do not decipher is damage; without the element no
    // integrity check is made.
    if (!cipher.hmac_key || !cipher.hmac_value) return damaged_info();
  }
  return cipher;
}

// Agile needs an exact version; standard needs the standard minor and a major in its range.
Result<PackageCipher> package_cipher(std::string_view info) {
  ByteCursor c(info);
  std::uint16_t major = 0, minor = 0;
  if (!c.read_u16(major) || !c.read_u16(minor)) return damaged_info();
  if (major == kAgileMajor && minor == kAgileMinor) return agile_cipher(c);
  if (minor == kStandardMinor && major >= kStandardMinMajor && major <= kStandardMaxMajor) {
    return standard_cipher(c);
  }
  return refused();  // extensible encryption, or a version we do not know
}

// --- The deciphering source --------------------------------------------------------------------

// The EncryptedPackage stream where it lies in the file, deciphered a segment at a time.
class PackageReader {
 public:
  // owner_ and file_ are held only so the pieces in pieces_, pointing into the file's bytes or the
  // mini stream, stay valid.
  PackageReader(std::shared_ptr<const std::string> owner, std::unique_ptr<CompoundFile> file,
                CompoundFile::StreamPieces cipher_text, PackageCipher cipher, std::uint64_t size)
      : owner_(std::move(owner)),
        file_(std::move(file)),
        pieces_(std::move(cipher_text)),
        cipher_(std::move(cipher)),
        size_(size) {}

  std::uint64_t size() const { return size_; }

  // Copies `n` bytes of the package from `at` (within its size) into `out`.
  bool read(std::uint64_t at, char* out, std::size_t n) {
    // Callers keep at + n within size(); a read crossing a segment boundary deciphers the next
    // segment and continues, and the last segment's plaintext is cut to the package size so take
    // never passes it.
    while (n > 0) {
      const std::uint64_t segment = at / kSegmentBytes;
      if (!segment_ || *segment_ != segment) {
        if (!decipher(segment)) return false;
      }
      const std::size_t in_segment = static_cast<std::size_t>(at % kSegmentBytes);
      const std::size_t take = std::min(n, plain_.size() - in_segment);
      std::copy_n(plain_.data() + in_segment, take, out);
      out += take;
      at += take;
      n -= take;
    }
    return true;
  }

  // The stream's bytes from `at`, as many as `n`, handed to `take` in place.
  template <class F>
  void for_each_piece(std::uint64_t at, std::uint64_t n, F&& take) const {
    // Every piece but the last is `unit` bytes, so with unit 512 and at 1000 the bytes start in
    // piece 1 at offset 488, taking at most 24 before moving on.
    while (n > 0) {
      const std::string_view piece = pieces_.pieces[at / pieces_.unit];
      const std::size_t within = static_cast<std::size_t>(at % pieces_.unit);
      const std::size_t len =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, piece.size() - within));
      take(piece.substr(within, len));
      at += len;
      n -= len;
    }
  }

  // The HMAC covers the EncryptedPackage stream as stored, size field included; standard packages
  // and agile ones without dataIntegrity pass unchecked.
  bool integrity_holds() const {
    if (!cipher_.hmac_key) return true;
    Hmac hmac(cipher_.hash, *cipher_.hmac_key);
    for (std::string_view piece : pieces_.pieces) hmac.update(piece);
    const auto code = hmac.finish();
    return code && *code == *cipher_.hmac_value;
  }

 private:
  // The stream starts with the size field, so segment k's cipher text begins kPackageSizeBytes + k
  // segments in; plaintext is rounded up to whole blocks, so with 16-byte blocks a last segment of
  // 100 bytes reads 112, which open_package checked the stream holds.
  bool decipher(std::uint64_t segment) {
    const std::uint64_t start = segment * kSegmentBytes;
    const std::size_t plain =
        static_cast<std::size_t>(std::min<std::uint64_t>(kSegmentBytes, size_ - start));
    const std::size_t whole = (plain + kAesBlockBytes - 1) / kAesBlockBytes * kAesBlockBytes;
    plain_.clear();
    plain_.reserve(whole);
    for_each_piece(kPackageSizeBytes + start, whole,
                   [this](std::string_view piece) { plain_.append(piece); });
    // Agile gives each segment its own vector, the digest of the salt and the segment number as
    // LE32, so any segment deciphers alone.
    const bool ok =
        cipher_.agile
            ? aes_cbc_decrypt(cipher_.key,
                              fit(digest(cipher_.hash,
                                         {cipher_.salt, le32(static_cast<std::uint32_t>(segment))}),
                                  cipher_.block_bytes),
                              plain_, plain_.data())
            : aes_ecb_decrypt(cipher_.key, plain_, plain_.data());
    // A failed segment is forgotten so a later read never takes a partly deciphered plain_ for it.
    if (!ok) {
      segment_.reset();
      return false;
    }
    // Drops the block padding beyond the package's size.
    plain_.resize(plain);
    segment_ = segment;
    return true;
  }

  std::shared_ptr<const std::string> owner_;  // the file's bytes, when the package keeps them
  std::unique_ptr<CompoundFile> file_;        // the mini stream that small pieces point into
  CompoundFile::StreamPieces pieces_;
  PackageCipher cipher_;
  std::uint64_t size_;
  std::optional<std::uint64_t> segment_;  // the segment that plain_ holds
  std::string plain_;
};

// libzip's view of the package: a seekable source of its own, reading through PackageReader.
struct Source {
  // The position and error libzip reads through; the Source is deleted by ZIP_SOURCE_FREE once
  // libzip owns it.
  PackageReader reader;
  std::uint64_t at = 0;
  zip_error_t error;
};

zip_int64_t source_call(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<Source*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Reads are clamped to what remains, so a read at the end returns 0.
      const std::uint64_t n = std::min<std::uint64_t>(len, s->reader.size() - s->at);
      if (!s->reader.read(s->at, static_cast<char*>(data), static_cast<std::size_t>(n))) {
        zip_error_set(&s->error, ZIP_ER_READ, 0);
        return -1;
      }
      s->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->reader.size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(s->at, s->reader.size(), data, len, &s->error);
      if (to < 0) return -1;
      s->at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->at);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Only the commands listed here are claimed; any other reaches the default and fails as
      // unsupported.
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Steps run in order: open the file, read the info, locate the package, derive the cipher, check
// sizes and integrity, then hand libzip the source.
Result<ZipPackage> open_package(std::string_view bytes, std::shared_ptr<const std::string> owner) {
  if (!has_compound_file_signature(bytes)) return damaged("복합 문서 서명이 없습니다");
  auto opened = CompoundFile::open(bytes);
  if (!opened.ok()) return AppError::internal(opened.error().detail());
  // On the heap before any stream is read: small streams point into the mini stream it keeps.
  auto file = std::make_unique<CompoundFile>(std::move(opened).value());
  TOLVO_ASSIGN_OR_RETURN(auto info, file->read_stream(kEncryptionInfoStream));
  if (!info) return damaged("암호화 정보(EncryptionInfo) 스트림이 없습니다");
  TOLVO_ASSIGN_OR_RETURN(auto pieces, file->stream_pieces(kEncryptedPackageStream));
  if (!pieces) return damaged("암호화된 패키지(EncryptedPackage) 스트림이 없습니다");
  TOLVO_ASSIGN_OR_RETURN(PackageCipher cipher, package_cipher(*info));

  // The package's stated size, checked against the cipher text there before anything is read.
  if (pieces->size < kPackageSizeBytes) return damaged("암호화된 패키지가 잘렸습니다");
  // The size field is gathered from the first pieces; the check above guarantees kPackageSizeBytes
  // are there, so the read below cannot fail.
  std::string head;
  for (std::string_view p : pieces->pieces) {
    head.append(p.substr(0, kPackageSizeBytes - head.size()));
    if (head.size() == kPackageSizeBytes) break;
  }
  std::uint64_t size = 0;
  (void)ByteCursor(head).read_u64(size);
  const std::uint64_t cipher_bytes = pieces->size - kPackageSizeBytes;
  if (size == 0) return damaged("암호화된 패키지가 비어 있습니다");
  // The package must fit the cipher text after the size field, rounded up to whole blocks: a
  // stated size of 100 needs 112 bytes with 16-byte blocks.
  if (size > cipher_bytes ||
      (size + kAesBlockBytes - 1) / kAesBlockBytes * kAesBlockBytes > cipher_bytes) {
    return damaged("암호화된 패키지가 잘렸습니다");
  }
  // Until zip_source_function_create succeeds the Source is deleted here on each failure;
  // afterwards libzip frees it through ZIP_SOURCE_FREE.
  auto* source = new Source{
      PackageReader(std::move(owner), std::move(file), std::move(*pieces), std::move(cipher), size),
      0,
      {}};
  zip_error_init(&source->error);
  // Integrity is checked over the stored stream before libzip reads any deciphered byte.
  if (!source->reader.integrity_holds()) {
    zip_error_fini(&source->error);
    delete source;
    return damaged("암호를 푼 패키지가 무결성 검사(HMAC)와 맞지 않습니다");
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* zs = zip_source_function_create(source_call, source, &error);
  zip_error_fini(&error);
  if (zs == nullptr) {
    zip_error_fini(&source->error);
    delete source;
    return AppError::internal("메모리가 부족합니다");
  }
  ZipOpenFault why = ZipOpenFault::NotZip;
  // why tells a package that is not ZIP apart from one whose ZIP directory is broken.
  auto zip = ZipPackage::open_source(zs, &why);
  if (!zip) {
    return why == ZipOpenFault::NotZip
               ? damaged("암호를 푼 내용이 xlsx 형식(ZIP 패키지)이 아닙니다")
               : damaged("암호를 푼 패키지가 잘렸거나 목차가 깨졌습니다");
  }
  return std::move(*zip);
}

}  // namespace

// With no owner the caller's bytes must outlive the returned package, whose reads point into them.
Result<ZipPackage> open_encrypted_package(std::string_view file_bytes) {
  return open_package(file_bytes, nullptr);
}

Result<ZipPackage> open_encrypted_package(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // An oversized file is refused before it is read; if its size cannot be found, reading goes
  // ahead.
  if (!ec && size > kMaxEncryptedFileBytes) return AppError::internal("파일이 너무 큽니다");
  auto bytes = read_file(path);
  if (!bytes.ok()) return AppError::internal(bytes.error().detail());
  // Shared ownership lets the PackageReader keep the file's bytes alive as long as the package.
  auto owner = std::make_shared<const std::string>(std::move(bytes).value());
  const std::string_view view(*owner);
  return open_package(view, std::move(owner));
}

}  // namespace tolvo::workbook
