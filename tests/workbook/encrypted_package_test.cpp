// The package inside an encrypted xlsx, deciphered as it is read: its parts and pictures are the
// clear package's, in whatever order they are read; and every damaged or unsupported field of
// EncryptionInfo and EncryptedPackage fails with its message, never a crash or a guess.
#include "workbook/encrypted_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/compound_file_writer.h"
#include "support/temp_dir.h"
#include "support/xls_builder.h"
#include "support/xls_encryptor.h"
#include "support/zip_writer.h"
#include "workbook/embedded_pictures.h"
#include "workbook/sheet.h"
#include "workbook/workbook_reader.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;
namespace xls = testing::xls;

// Resolves a fixture name against the source tree, so the test finds its files whatever the
// working directory is.
fs::path fixture(const std::string& name) {
  return fs::path(TOLVO_SOURCE_DIR) / "tests/workbook/fixtures/encrypted" / name;
}

// Each encrypted fixture must open, and for two of them the entry count and every entry's bytes
// must equal those of plain.xlsx, matched by entry name. For the xlsx_populate fixture only the
// opening is checked.
TEST(EncryptedPackage, ReadsThePartsOfTheClearPackageInAnyOrder) {
  auto clear = ZipPackage::open(fixture("plain.xlsx"));
  ASSERT_TRUE(clear);
  for (const char* name :
       {"agile_default.xlsx", "standard_default.xlsx", "agile_default_xlsx_populate.xlsx"}) {
    const std::string bytes = testing::read_bytes(fixture(name));
    auto zip = open_encrypted_package(std::string_view(bytes));
    ASSERT_TRUE(zip.ok()) << name << ": " << zip.error().display();
    if (std::string(name) == "agile_default_xlsx_populate.xlsx") continue;  // rewritten parts
    ASSERT_EQ(zip->entry_count(), clear->entry_count()) << name;
    // Last entry first: each read seeks back into segments deciphered before.
    for (std::uint64_t i = zip->entry_count(); i-- > 0;) {
      const auto part = zip->name_at(i);
      ASSERT_TRUE(part) << name;
      // Both reads get the same 1 << 20 cap, so the compared bytes are taken under the same limit.
      const ZipRead ours = zip->read_at(i, 1 << 20);
      ASSERT_TRUE(ours.ok()) << name << " " << *part;
      EXPECT_EQ(ours.bytes, clear->read(*part, 1 << 20).bytes) << name << " " << *part;
    }
  }
  // The pictures of the photo column come out of the encrypted file as out of the clear one.
  const PictureMap plain = extract_xlsx_embedded_images(fixture("plain.xlsx"), 4);
  // Exactly one picture is required here, so comparing `begin()` of each map compares the only
  // entry.
  ASSERT_EQ(plain.size(), 1u);
  for (const char* name : {"agile_default.xlsx", "standard_default.xlsx"}) {
    const PictureMap got = extract_xlsx_embedded_images(fixture(name), 4);
    ASSERT_EQ(got.size(), 1u) << name;
    EXPECT_EQ(got.begin()->first, plain.begin()->first) << name;
    // The mapped value is dereferenced, so the picture contents are compared rather than the
    // handles.
    EXPECT_EQ(*got.begin()->second, *plain.begin()->second) << name;
  }
  // Another password: no pictures, and no failure.
  EXPECT_TRUE(extract_xlsx_embedded_images(fixture("agile_other_password.xlsx"), 4).empty());
}

// Copies a fixture's two encryption streams, lets a test edit them, and writes them into a fresh
// compound file in a temporary directory.
class DamagedPackage : public ::testing::Test {
 protected:
  // The fixture's two streams, changed by `change`, in a compound file of their own.
  fs::path variant(const std::string& base,
                   const std::function<void(std::string& info, std::string& package)>& change,
                   bool keep_info = true) {
    // Index 0 is passed as `info` and index 1 as `package`, which relies on the streams coming
    // back in the order of the name list.
    auto streams = xls::compound_streams(testing::read_bytes(fixture(base)),
                                         {"EncryptionInfo", "EncryptedPackage"});
    change(streams[0].second, streams[1].second);
    // Dropping the first entry removes the EncryptionInfo stream, which is how the missing-stream
    // case at the end of the test is built.
    if (!keep_info) streams.erase(streams.begin());
    // The counter makes each call write a new file, variant0.xlsx, then variant1.xlsx and so on,
    // so earlier variants are never overwritten.
    const fs::path out = dir / ("variant" + std::to_string(n_++) + ".xlsx");
    testing::write_compound_file(out, streams);
    return out;
  }
  // Only the first occurrence of `from` is replaced.
  static void replace(std::string& s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    // A fatal assertion inside a void helper returns only from the helper. The test goes on but is
    // marked failed, so a fixture that lacks the text being replaced shows up.
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
  }

  testing::TempDir dir;

 private:
  int n_ = 0;
};

TEST_F(DamagedPackage, EachFaultHasItsMessage) {
  // `refusal` is the message for a password-protected file that is not read. `info` and `cut` are
  // the damage messages for an unreadable EncryptionInfo and a cut-short package.
  const std::string refusal = kPasswordProtectedText;
  const std::string info = "파일이 손상되었습니다: 암호화 정보(EncryptionInfo)를 읽을 수 없습니다";
  const std::string cut = "파일이 손상되었습니다: 암호화된 패키지가 잘렸습니다";
  using Change = std::function<void(std::string&, std::string&)>;
  // Builds a change that edits only the EncryptionInfo text and leaves the package stream
  // untouched.
  auto xml = [](const std::string& from, const std::string& to) -> Change {
    return [from, to](std::string& i, std::string&) { replace(i, from, to); };
  };
  // Overwrites bytes in place at `offset`. The replaced span has the same length as `bytes`, so
  // the stream keeps its size.
  auto at = [](std::size_t offset, const std::string& bytes) -> Change {
    return
        [offset, bytes](std::string& i, std::string&) { i.replace(offset, bytes.size(), bytes); };
  };
  // Writes a 64-bit stated size into the package's first 8 bytes as the low 32 bits and then the
  // high 32 bits. For 1 << 40 that is 0 and then 256.
  auto size_field = [](std::uint64_t size) -> Change {
    return [size](std::string&, std::string& p) {
      p.replace(0, 8, xls::u32(static_cast<std::uint32_t>(size)) + xls::u32(size >> 32));
    };
  };
  // Standard EncryptionInfo: version (4), flags (4), header size (4), then the header's flags
  // (at 12), size extra, algorithm (20), hash algorithm (24), key bits (28); the verifier's salt
  // size is 60 bytes before the end.
  struct Case {
    // Labels the case in assertion output; `base` is the fixture it starts from, and `says` is the
    // expected message after the path.
    std::string what;
    std::string base;
    Change change;
    std::string says;
  } cases[] = {
      {"an unknown version", "agile_default.xlsx", at(0, xls::u16(1) + xls::u16(1)), refusal},
      {"extensible encryption", "standard_default.xlsx", at(0, xls::u16(3) + xls::u16(3)), refusal},
      {"no version", "agile_default.xlsx", [](std::string& i, std::string&) { i.resize(3); }, info},
      {"agile: reserved field", "agile_default.xlsx", at(4, xls::u32(0)), info},
      {"agile: description cut short", "agile_default.xlsx",
       [](std::string& i, std::string&) { i.resize(i.size() / 2); }, info},
      {"agile: a document type", "agile_default.xlsx",
       xml("?>", "?><!DOCTYPE e [<!ENTITY a \"b\">]>"), info},
      {"agile: another cipher", "agile_default.xlsx", xml("\"AES\"", "\"DES\""), refusal},
      {"agile: another chaining", "agile_default.xlsx", xml("ChainingModeCBC", "ChainingModeCFB"),
       refusal},
      {"agile: an unknown hash", "agile_default.xlsx", xml("\"SHA512\"", "\"SHA3\""), refusal},
      {"agile: a hash size not the hash's", "agile_default.xlsx",
       xml("hashSize=\"64\"", "hashSize=\"20\""), refusal},
      {"agile: spin count beyond the format's bound", "agile_default.xlsx",
       xml("spinCount=\"100000\"", "spinCount=\"20000000\""), refusal},
      {"agile: spin count not a number", "agile_default.xlsx",
       xml("spinCount=\"100000\"", "spinCount=\"many\""), info},
      {"agile: salt not Base64", "agile_default.xlsx", xml("saltValue=\"", "saltValue=\"!!"), info},
      {"agile: salt size not the salt's", "agile_default.xlsx",
       xml("saltSize=\"16\"", "saltSize=\"15\""), info},
      {"agile: a certificate's encryptor only", "agile_default.xlsx",
       xml("uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"",
           "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\""),
       refusal},
      {"agile: no key data", "agile_default.xlsx", xml("<keyData ", "<otherData "), info},
      {"agile: a verifier cut short", "agile_default.xlsx",
       xml("encryptedVerifierHashValue=\"", "encryptedVerifierHashValue=\"AAAA"), info},
      {"standard: without AES", "standard_default.xlsx", at(12, xls::u32(0x04)), refusal},
      {"standard: a key size not the algorithm's", "standard_default.xlsx", at(28, xls::u32(192)),
       refusal},
      {"standard: RC4", "standard_default.xlsx", at(20, xls::u32(0x6801)), refusal},
      {"standard: header size past the end", "standard_default.xlsx", at(8, xls::u32(5000)), info},
      {"standard: another salt size", "standard_default.xlsx",
       [](std::string& i, std::string&) { i.replace(i.size() - 72, 4, xls::u32(8)); }, info},
      {"a stated size beyond the stream", "agile_default.xlsx", size_field(1ull << 40), cut},
      {"a stated size one block beyond", "standard_default.xlsx",
       [](std::string&, std::string& p) {
         // States one byte more than the data after the 8-byte size field holds. A 1000-byte
         // stream has 992 bytes of data, so the stated size becomes 993.
         p.replace(0, 8, xls::u32(static_cast<std::uint32_t>(p.size() - 8 + 1)) + xls::u32(0));
       },
       cut},
      {"a stated size of nothing", "agile_default.xlsx", size_field(0),
       "파일이 손상되었습니다: 암호화된 패키지가 비어 있습니다"},
      {"no stated size", "agile_default.xlsx", [](std::string&, std::string& p) { p.resize(5); },
       cut},
      {"the package cut short", "agile_default.xlsx",
       [](std::string&, std::string& p) { p.resize(p.size() - 100); }, cut},
      {"one byte changed", "agile_default.xlsx",
       [](std::string&, std::string& p) { p[3000] = static_cast<char>(p[3000] ^ 1); },
       "파일이 손상되었습니다: 암호를 푼 패키지가 무결성 검사(HMAC)와 맞지 않습니다"},
  };
  // Every case must fail to read its first sheet with the shared prefix, the variant's path and
  // the case's own message.
  for (const auto& c : cases) {
    const fs::path file = variant(c.base, c.change);
    auto r = read_first_sheet(file);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().display(),
              "통합 문서를 읽을 수 없습니다 (" + file.string() + "): " + c.says)
        << c.what;
    // Picture extraction from each damaged file gives an empty map rather than a failure.
    EXPECT_TRUE(extract_xlsx_embedded_images(file, 4).empty()) << c.what;
  }

  // Both streams are left unchanged, but EncryptionInfo is left out of the file. That yields its
  // own message about the missing stream rather than `info`.
  const fs::path no_info = variant(
      "agile_default.xlsx", [](std::string&, std::string&) {}, false);
  auto r = read_first_sheet(no_info);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "통합 문서를 읽을 수 없습니다 (" + no_info.string() +
                "): 파일이 손상되었습니다: 암호화 정보(EncryptionInfo) 스트림이 없습니다");
}

}  // namespace
}  // namespace tolvo::workbook
