// The layout of the encryption that Office applies to a workbook saved with a password to open:
// the FILEPASS record of an .xls Workbook stream (RC4 and RC4 CryptoAPI), and the EncryptionInfo
// and EncryptedPackage streams of an encrypted xlsx or xlsm (standard and agile encryption), field
// by field in file order. Only the workbook decryption code uses it; constants only, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvo::workbook::crypto {

// What Excel encrypts with when the user asked for no password to open (a workbook protected
// only against changes, or a reporting tool's default): it opens these without asking.
inline constexpr std::u16string_view kDefaultPassword = u"VelvetSweatshop";

// An EncryptionVersionInfo: major (u16), minor (u16).
inline constexpr std::size_t kVersionBytes = 4;

// --- .xls: the FILEPASS record -------------------------------------------------------------
// FILEPASS data: the encryption type (u16), then for RC4 a version and the header it names.
inline constexpr std::uint16_t kXorObfuscation = 0x0000;
inline constexpr std::uint16_t kRc4Encryption = 0x0001;
// Version 1.1: RC4 with MD5 key derivation: salt (16), encrypted verifier (16), encrypted verifier
// hash (16).
inline constexpr std::uint16_t kRc4Major = 1;
inline constexpr std::uint16_t kRc4Minor = 1;
inline constexpr std::size_t kRc4SaltBytes = 16;
inline constexpr std::size_t kRc4VerifierBytes = 16;
inline constexpr std::size_t kRc4VerifierHashBytes = 16;  // MD5
// The RC4 key's 40 bits come from this much of each MD5 hash.
inline constexpr std::size_t kRc4TruncatedHashBytes = 5;
// The truncated hash and the salt, repeated into the intermediate buffer.
inline constexpr std::size_t kRc4IntermediateRepeats = 16;
// Versions 2.2, 3.2 and 4.2: RC4 CryptoAPI: header flags (u32), header size (u32), the
// EncryptionHeader, then the EncryptionVerifier (see below; its hash is SHA-1, 20 bytes).
inline constexpr std::uint16_t kCryptoApiMinor = 2;
inline constexpr std::uint16_t kCryptoApiMinMajor = 2;
inline constexpr std::uint16_t kCryptoApiMaxMajor = 4;
// RC4 rekeys by the 1,024-byte block of the Workbook stream that a byte lies in, counted from
// the stream's start; record headers count but stay clear.
inline constexpr std::size_t kXlsBlockBytes = 1024;
// Records whose data stays clear in an encrypted Workbook stream: BOF, FILEPASS, INTERFACEHDR,
// FILELOCK, USREXCL, RRDINFO, RRDHEAD; and the first four bytes of BOUNDSHEET (the sheet's stream
// position), so that a reader can find the sheets before it deciphers anything.
inline constexpr std::uint16_t kClearRecords[] = {0x0809, 0x002F, 0x00E1, 0x0195,
                                                  0x0194, 0x0196, 0x0138};
inline constexpr std::uint16_t kBoundSheetRecord = 0x0085;
inline constexpr std::size_t kBoundSheetClearBytes = 4;

// --- The EncryptionHeader and EncryptionVerifier (RC4 CryptoAPI and standard encryption) --------
// EncryptionHeader: flags (u32), size extra (u32), algorithm id (u32), hash algorithm id (u32),
// key size in bits (u32), provider type (u32), two reserved u32, then the provider's name.
inline constexpr std::size_t kHeaderFixedBytes = 8 * 4;
inline constexpr std::uint32_t kFlagCryptoApi = 0x04;
inline constexpr std::uint32_t kFlagExternal = 0x10;
inline constexpr std::uint32_t kFlagAes = 0x20;
inline constexpr std::uint32_t kAlgRc4 = 0x6801;
inline constexpr std::uint32_t kAlgAes128 = 0x660E;
inline constexpr std::uint32_t kAlgAes192 = 0x660F;
inline constexpr std::uint32_t kAlgAes256 = 0x6610;
inline constexpr std::uint32_t kAlgHashSha1 = 0x8004;
// RC4 CryptoAPI keys are 40 to 128 bits; a key size of 0 means 40. A 40-bit key is padded with
// zero bytes to 128 bits.
inline constexpr std::uint32_t kRc4MinKeyBits = 40;
inline constexpr std::uint32_t kRc4MaxKeyBits = 128;
inline constexpr std::size_t kRc4PaddedKeyBytes = 16;
// EncryptionVerifier: salt size (u32, 16), salt, encrypted verifier (16), verifier hash size (u32,
// 20), encrypted verifier hash (20 bytes for RC4, 32 for AES: the hash padded to whole blocks).
inline constexpr std::uint32_t kVerifierSaltBytes = 16;
inline constexpr std::size_t kVerifierBytes = 16;
inline constexpr std::uint32_t kSha1Bytes = 20;
inline constexpr std::size_t kAesVerifierHashBytes = 32;

// --- xlsx, xlsm: the EncryptionInfo and EncryptedPackage streams -----------------------------
inline constexpr std::string_view kEncryptionInfoStream = "EncryptionInfo";
inline constexpr std::string_view kEncryptedPackageStream = "EncryptedPackage";
// Standard encryption: major 2, 3 or 4 with minor 2; then header flags (u32), header size (u32),
// the EncryptionHeader and the EncryptionVerifier. Its key comes from 50,000 rounds of SHA-1.
inline constexpr std::uint16_t kStandardMinor = 2;
inline constexpr std::uint16_t kStandardMinMajor = 2;
inline constexpr std::uint16_t kStandardMaxMajor = 4;
inline constexpr std::uint32_t kStandardSpinCount = 50000;
// The key derivation's two pads, as in HMAC, over a 64-byte buffer.
inline constexpr std::size_t kDerivationBufferBytes = 64;
inline constexpr unsigned char kInnerPad = 0x36;
inline constexpr unsigned char kOuterPad = 0x5C;
// Agile encryption: version 4.4, a reserved u32 of 0x40, then the XML description.
inline constexpr std::uint16_t kAgileMajor = 4;
inline constexpr std::uint16_t kAgileMinor = 4;
inline constexpr std::uint32_t kAgileReserved = 0x40;
// The largest agile description read (Excel's is under 2 KB).
inline constexpr std::size_t kMaxAgileXmlBytes = 1u << 20;
// The format's own bound on the spin count; Excel uses 100,000.
inline constexpr std::uint32_t kMaxSpinCount = 10000000;
// A salt of more bytes than this is not one any writer makes.
inline constexpr std::uint32_t kMaxSaltBytes = 65536;
inline constexpr std::string_view kPasswordKeyEncryptor =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
// The block keys that the password's hash is combined with for each secret it protects.
inline constexpr std::string_view kVerifierInputBlockKey("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", 8);
inline constexpr std::string_view kVerifierValueBlockKey("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", 8);
inline constexpr std::string_view kKeyValueBlockKey("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8);
inline constexpr std::string_view kHmacKeyBlockKey("\x5f\xb2\xad\x01\x0c\xb9\xe1\xf6", 8);
inline constexpr std::string_view kHmacValueBlockKey("\xa0\x67\x7f\x02\xb2\x2c\x84\x33", 8);
// Keys and initialisation vectors shorter than needed are padded with this byte.
inline constexpr unsigned char kAgilePad = 0x36;
inline constexpr std::size_t kAesBlockBytes = 16;
// EncryptedPackage: the package's size (u64), then its bytes encrypted in 4,096-byte segments
// (agile: AES-CBC with a vector from the segment's number; standard: AES-ECB), the last one
// padded to whole cipher blocks.
inline constexpr std::size_t kPackageSizeBytes = 8;
inline constexpr std::size_t kSegmentBytes = 4096;

}  // namespace tolvo::workbook::crypto
