// The import of workbooks saved with a password to open, through tolvo-invoke: with Excel's
// default password they import the same items (and photos) as the same workbook saved without
// one; with another password they are refused. The fixtures were made by other programs (see
// tests/workbook/fixtures/encrypted/README.md); the RC4 CryptoAPI .xls, which none of them
// writes, by the tests' own encryptor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/compound_file_writer.h"
#include "support/xls_encryptor.h"
#include "support/zip_writer.h"
#include "workbook/sheet.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path fixture(const std::string& name) {
  return fs::path(TOLVO_SOURCE_DIR) / "tests/workbook/fixtures/encrypted" / name;
}

class EncryptedImport : public testing::CommandFixture {
 protected:
  // What the import made of the workbook in a data folder of its own: its reply, and per item
  // (by name) its type, department, inbound quantity and the bytes of its stored photo.
  struct Imported {
    json reply;
    json items = json::object();
  };
  Imported import_alone(const fs::path& workbook, const std::string& folder) {
    Imported out;
    const std::string data = (tmp.path() / folder).string();
    auto r =
        testing::invoke(data, "import_inventory_excel", json{{"path", workbook.string()}}.dump());
    EXPECT_EQ(r.exit_status, 0) << workbook << ": " << r.err;
    if (r.exit_status != 0) return out;
    out.reply = json::parse(r.out);
    auto list = json::parse(testing::invoke(data, "get_inventory_list", R"({"filter":{}})").out);
    for (const auto& item : list) {
      const std::string photo = item["photo_path"];
      out.items[item["item_name"].get<std::string>()] = {
          item["item_type"], item["department_name"], item["inbound_quantity"],
          photo.empty() ? "" : testing::read_bytes(fs::path(data) / photo)};
    }
    return out;
  }

  // The fixture .xls rewritten with its Workbook stream encrypted with RC4 CryptoAPI.
  fs::path crypto_api_xls(const std::string& name, const testing::xls::CryptoApiOptions& o) {
    auto streams =
        testing::xls::compound_streams(testing::read_bytes(fixture("plain.xls")), {"Workbook"});
    streams[0].second = testing::xls::encrypt_cryptoapi(streams[0].second, o);
    const fs::path out = tmp.path() / name;
    testing::write_compound_file(out, streams);
    return out;
  }
};

TEST_F(EncryptedImport, TheDefaultPasswordImportsWhatTheClearWorkbookDoes) {
  const Imported clear_xls = import_alone(fixture("plain.xls"), "clear-xls");
  const Imported clear_xlsx = import_alone(fixture("plain.xlsx"), "clear-xlsx");
  ASSERT_EQ(clear_xls.reply, json::parse(R"({"imported_count":3,"skipped_count":0,"errors":[]})"));
  ASSERT_EQ(clear_xlsx.reply, clear_xls.reply);
  // The xlsx carries a picture in the photo column of its first data row.
  ASSERT_NE(clear_xlsx.items["모니터"][3], "");

  testing::xls::CryptoApiOptions forty_bits;
  forty_bits.key_bits = 40;
  forty_bits.major = 2;
  // An encrypted xlsx under another extension is still found by what it is.
  const fs::path renamed = tmp.path() / "agile.xlsm";
  fs::copy_file(fixture("agile_default.xlsx"), renamed);
  const fs::path as_xls = tmp.path() / "standard.xls";
  fs::copy_file(fixture("standard_default.xlsx"), as_xls);
  struct Case {
    std::string what;
    fs::path file;
    const Imported& same_as;
  } cases[] = {
      {"xls RC4 (LibreOffice)", fixture("rc4_default.xls"), clear_xls},
      {"xls RC4 CryptoAPI, 128 bits", crypto_api_xls("cryptoapi.xls", {}), clear_xls},
      {"xls RC4 CryptoAPI, 40 bits", crypto_api_xls("cryptoapi40.xls", forty_bits), clear_xls},
      {"xlsx standard (officecrypto-tool)", fixture("standard_default.xlsx"), clear_xlsx},
      {"xlsx standard named .xls", as_xls, clear_xlsx},
      {"xlsx agile (officecrypto-tool)", fixture("agile_default.xlsx"), clear_xlsx},
      {"xlsx agile (xlsx-populate)", fixture("agile_default_xlsx_populate.xlsx"), clear_xlsx},
      {"xlsm agile", renamed, clear_xlsx},
  };
  int n = 0;
  for (const auto& c : cases) {
    const Imported got = import_alone(c.file, "case" + std::to_string(n++));
    EXPECT_EQ(got.reply, c.same_as.reply) << c.what;
    EXPECT_EQ(got.items, c.same_as.items) << c.what;
  }

  // A package small enough to lie in the compound file's mini stream.
  EXPECT_EQ(import_alone(fixture("small_agile_default.xlsx"), "small").items,
            json::parse(R"({"노트북":["전산","기획팀",1,""]})"));
}

TEST_F(EncryptedImport, AnotherPasswordKeepsTheRefusal) {
  testing::xls::CryptoApiOptions other;
  other.password = u"secret";
  const fs::path files[] = {
      fixture("rc4_other_password.xls"),
      crypto_api_xls("cryptoapi_other.xls", other),
      fixture("standard_other_password.xlsx"),
      fixture("agile_other_password.xlsx"),
  };
  for (const fs::path& file : files) {
    EXPECT_EQ(
        failure("import_inventory_excel", {{"path", file.string()}}),
        "통합 문서를 읽을 수 없습니다 (" + file.string() + "): " + workbook::kPasswordProtectedText)
        << file;
  }
  EXPECT_EQ(ok("get_inventory_list", {{"filter", json::object()}}), json::array());
}

}  // namespace
}  // namespace tolvo
