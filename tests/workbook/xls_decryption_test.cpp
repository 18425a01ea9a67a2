// Deciphering .xls Workbook streams saved with Excel's default password: RC4 as LibreOffice writes
// it, RC4 CryptoAPI as the tests' encryptor writes it (itself checked against
// python3-msoffcrypto-tool), byte for byte; and the FILEPASS records that keep the refusal or
// are cut short.
#include "workbook/xls_decryption.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/compound_file_writer.h"
#include "support/temp_dir.h"
#include "support/workbook_probe.h"
#include "support/xls_builder.h"
#include "support/xls_encryptor.h"
#include "support/xls_probe.h"
#include "support/zip_writer.h"
#include "workbook/sheet.h"
#include "workbook/xls_reader.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;
namespace xls = testing::xls;
using nlohmann::json;

fs::path fixture(const std::string& name) {
  return fs::path(TOLVO_SOURCE_DIR) / "tests/workbook/fixtures/encrypted" / name;
}

Result<std::optional<SheetRange>> read_xls(const std::string& file_bytes) {
  return read_xls_first_sheet(std::string_view(file_bytes));
}

std::string workbook_stream_of(const fs::path& file) {
  return xls::compound_streams(testing::read_bytes(file), {"Workbook"})[0].second;
}

// What python3-msoffcrypto-tool makes of an encrypted workbook with the default password.
void msoffcrypto_decrypt(const fs::path& encrypted, const fs::path& decrypted) {
  testing::run_python(
      "import sys, msoffcrypto\n"
      "f = msoffcrypto.OfficeFile(open(sys.argv[1], 'rb'))\n"
      "f.load_key(password='VelvetSweatshop')\n"
      "f.decrypt(open(sys.argv[2], 'wb'))\n",
      {encrypted.string(), decrypted.string()});
}

// A workbook of several 1,024-byte blocks with every record that stays clear in its globals, a
// text in the shared strings and a sheet of numbers.
std::string big_stream() {
  std::string globals =
      xls::record(0x00E1, xls::u16(1200)) +           // INTERFACEHDR
      xls::record(0x0195, std::string(10, '\x07')) +  // FILELOCK
      xls::record(0x0194, std::string(8, '\x05')) +   // USREXCL
      xls::record(0x0196, std::string(12, '\x03')) +  // RRDINFO
      xls::record(0x0138, std::string(20, '\x02')) +  // RRDHEAD
      xls::general_formats() +
      xls::record(0x00FC, xls::u32(1) + xls::u32(1) + xls::unicode_string(u"품목명"));
  std::string sheet = xls::label_sst(0, 0, 0);
  for (std::uint16_t r = 1; r < 400; ++r) sheet += xls::number(r, 0, r * 1.5);
  return xls::workbook_stream(xls::kBiff8, globals, {sheet});
}

TEST(XlsDecryption, TheTestsEncryptorAgreesWithMsoffcrypto) {
  testing::TempDir dir;
  const fs::path encrypted = dir / "cryptoapi.xls";
  testing::write_compound_file(
      encrypted, {{"Workbook", xls::encrypt_cryptoapi(workbook_stream_of(fixture("plain.xls")))}});
  const std::string decrypted = (dir / "decrypted.xls").string();
  msoffcrypto_decrypt(encrypted, decrypted);
  EXPECT_EQ(testing::xlrd_cells(decrypted), testing::xlrd_cells(fixture("plain.xls")));
}

TEST(XlsDecryption, CryptoApiStreamsComeBackByteForByte) {
  const std::string clear = big_stream();
  ASSERT_GT(clear.size(), 6 * 1024u);
  xls::CryptoApiOptions forty, fifty_six, version_three;
  forty.key_bits = 40;
  fifty_six.key_bits = 56;
  version_three.major = 3;
  for (const auto& o : {xls::CryptoApiOptions{}, forty, fifty_six, version_three}) {
    std::string stream = xls::encrypt_cryptoapi(clear, o);
    ASSERT_NE(stream, xls::with_filepass(clear, o));
    auto deciphered = decipher_workbook_stream(stream);
    ASSERT_TRUE(deciphered.ok()) << deciphered.error().display();
    EXPECT_TRUE(*deciphered);
    // The records that stay clear, the headers and the sheets' positions untouched, the rest
    // deciphered: the stream as it was before encryption.
    EXPECT_EQ(stream, xls::with_filepass(clear, o)) << o.key_bits;
  }
  // And the reader reads it.
  auto range = read_xls(xls::compound_file({{"Workbook", xls::encrypt_cryptoapi(clear)}}).bytes);
  ASSERT_TRUE(range.ok()) << range.error().display();
  EXPECT_EQ(cell_string((*range)->rows[0][0]), "품목명");
  EXPECT_EQ(cell_string((*range)->rows[399][0]), "598.5");
}

TEST(XlsDecryption, Rc4StreamsDecipherAsMsoffcryptoDoes) {
  testing::TempDir dir;
  const std::string decrypted = (dir / "decrypted.xls").string();
  msoffcrypto_decrypt(fixture("rc4_default.xls"), decrypted);
  std::string ours = workbook_stream_of(fixture("rc4_default.xls"));
  const std::string theirs = workbook_stream_of(decrypted);
  ASSERT_GT(ours.size(), 2 * 1024u);
  auto deciphered = decipher_workbook_stream(ours);
  ASSERT_TRUE(deciphered.ok()) << deciphered.error().display();
  ASSERT_EQ(ours.size(), theirs.size());
  // msoffcrypto blanks the FILEPASS record (type, length and data); everything else must agree.
  const std::size_t filepass_at = 4 + static_cast<unsigned char>(ours[2]);
  const std::size_t filepass_end =
      filepass_at + 4 + static_cast<unsigned char>(ours[filepass_at + 2]);
  EXPECT_EQ(ours.substr(0, filepass_at), theirs.substr(0, filepass_at));
  EXPECT_EQ(ours.substr(filepass_end), theirs.substr(filepass_end));
}

TEST(XlsDecryption, OtherEncryptionsAndCutRecordsSaySo) {
  const std::string sheet = xls::number(0, 0, 1);
  const std::string clear = xls::workbook_stream(xls::kBiff8, xls::general_formats(), {sheet});
  const std::string good = xls::with_filepass(clear);
  // FILEPASS's data in the good stream, to damage: it follows the BOF record.
  const std::size_t data_at = 4 + static_cast<unsigned char>(good[2]) + 4;
  auto with_data = [&](const std::string& data) {
    return xls::workbook_stream(xls::kBiff8, xls::record(0x002F, data) + xls::general_formats(),
                                {sheet});
  };
  const std::string rc4_head = xls::u16(1) + xls::u16(1) + xls::u16(1);
  const std::string crypto_api =
      good.substr(data_at, static_cast<unsigned char>(good[data_at - 2]) |
                               static_cast<unsigned char>(good[data_at - 1]) << 8);
  auto patched = [&](std::size_t offset, const std::string& bytes) {
    std::string d = crypto_api;
    d.replace(offset, bytes.size(), bytes);
    return with_data(d);
  };
  // In the CryptoAPI data: type and version (6 bytes), flags (4), header size (4), then the
  // header: flags, size extra, algorithm (at 22), hash algorithm (26), key bits (30).
  const std::string refusal = kPasswordProtectedText;
  const std::string cut = "암호화 정보(FILEPASS)가 잘렸거나 손상되었습니다";
  struct Case {
    std::string what;
    std::string stream;
    std::string says;
  } cases[] = {
      {"XOR obfuscation", with_data(xls::u16(0) + xls::u16(0x1234) + xls::u16(0x5678)), refusal},
      {"an unknown type", with_data(xls::u16(7) + std::string(52, '\x11')), refusal},
      {"RC4 with another password", with_data(rc4_head.substr(0, 6) + std::string(48, '\x11')),
       refusal},
      {"an unknown RC4 version",
       with_data(xls::u16(1) + xls::u16(5) + xls::u16(2) + crypto_api.substr(6)), refusal},
      {"CryptoAPI with AES", patched(22, xls::u32(0x660E)), refusal},
      {"CryptoAPI with MD5", patched(26, xls::u32(0x8003)), refusal},
      {"CryptoAPI with a 20-bit key", patched(30, xls::u32(20)), refusal},
      {"CryptoAPI with a 256-bit key", patched(30, xls::u32(256)), refusal},
      {"CryptoAPI with another password", xls::encrypt_cryptoapi(clear, {.password = u"x"}),
       refusal},
      {"Excel 5's FILEPASS",
       xls::workbook_stream(xls::kBiff5, xls::record(0x002F, xls::u32(0x12345678)), {sheet}),
       refusal},
      {"the type alone", with_data(xls::u16(1).substr(0, 1)), cut},
      {"no version", with_data(xls::u16(1)), cut},
      {"RC4 cut short", with_data(rc4_head.substr(0, 6) + std::string(47, '\x11')), cut},
      {"CryptoAPI cut short", with_data(crypto_api.substr(0, crypto_api.size() - 1)), cut},
      {"a header size past the end", patched(10, xls::u32(100000)), cut},
      {"a header smaller than its fields", patched(10, xls::u32(8)), cut},
      {"a salt of 8 bytes", patched(crypto_api.size() - 60, xls::u32(8)), cut},
  };
  for (const auto& c : cases) {
    std::string s = c.stream;
    auto r = decipher_workbook_stream(s);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().detail(), c.says) << c.what;
    // The reader says the same, after its prefix.
    auto read = read_xls(xls::compound_file({{"Workbook", c.stream}}).bytes);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error().display(), "통합 문서를 읽을 수 없습니다: " + c.says) << c.what;
  }

  // Without FILEPASS nothing changes; a stream without a BOF is left for the reader to refuse.
  for (std::string s : {clear, std::string("\x09\x08"), std::string()}) {
    const std::string before = s;
    auto r = decipher_workbook_stream(s);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_EQ(s, before);
  }

  // A stream cut in the middle of an encrypted record: deciphered as far as it goes, and the
  // reader reports the cut.
  std::string cut_stream = xls::encrypt_cryptoapi(clear);
  cut_stream.resize(cut_stream.size() - 7);
  auto read = read_xls(xls::compound_file({{"Workbook", cut_stream}}).bytes);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().display().find("파일이 잘렸습니다"), std::string::npos)
      << read.error().display();
}

}  // namespace
}  // namespace tolvo::workbook
