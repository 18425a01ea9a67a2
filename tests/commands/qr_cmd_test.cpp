// The code-image commands through tolvo-invoke on a fresh data folder; the images they return
// or write are decoded back with zbarimg.
#include <gtest/gtest.h>

#include <fstream>

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/requests.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_names;
using testing::ProcessResult;
using testing::TempDir;

// EVP_DecodeBlock writes 3 bytes for each 4 input characters and counts '=' padding as zero bytes,
// so the buffer is sized for that and the padding is cut off afterwards. For example, 8 characters
// ending in one '=' give n = 6, pad = 1 and 5 bytes kept. Empty text gives n = 0 and an empty
// result.
std::string decode_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  EXPECT_GE(n, 0);
  // Only the last two characters can be padding. The size check keeps end()[-2] from reading
  // before the start of the text.
  std::size_t pad = text.size() >= 2 ? (text.end()[-1] == '=') + (text.end()[-2] == '=') : 0;
  out.resize(std::size_t(n) - pad);
  return out;
}

class QrCommands : public testing::CommandFixture {
 protected:
  // Stored code images go here. Tests check that it does not exist to show that drawing for
  // display wrote nothing.
  fs::path qr_dir() const { return data() / "qr"; }
  // generate_qr picks between an item with a code image and a quantity stock item. An empty
  // asset_code is sent as it is, and BarcodeModeEncodesTheAssetCodeOrTheToken expects such an item
  // to scan as QR-000001.
  std::string create(bool qr, std::string asset_code = "") const {
    const json req = testing::new_request_with({{"item_name", "책상"},
                                                {"item_type", "가구"},
                                                {"asset_code", std::move(asset_code)},
                                                {"generate_qr", qr}});
    return ok("create_inventory", {{"req", req}})["qr_token"];
  }
  // After this call, get_qr_image_base64 and regenerate_qr are expected to give Code 128 images
  // instead of QR codes.
  void barcode_mode() const { ok("update_settings", {{"patch", {{"code_type", "barcode"}}}}); }
  // The image that get_qr_image_base64 returns, scanned: "{symbology}:{text}".
  std::string scan_reply(const std::string& token, bool border = false) const {
    json reply = ok("get_qr_image_base64", {{"qrToken", token}});
    // A non-string reply returns "" so that the caller's EXPECT_EQ fails with a visible mismatch
    // instead of throwing.
    if (!reply.is_string()) return "";
    fs::path file = tmp.path() / "reply.png";
    // Each call overwrites the same reply.png, so a scan always reads the latest reply.
    std::ofstream(file, std::ios::binary) << decode_base64(reply.get<std::string>());
    return scan(file, border);
  }
  std::string scan(const fs::path& file, bool border = false) const {
    fs::path target = file;
    if (border) {
      // When border is set, the bordered copy is written to bordered.png and scanned in place of
      // the original. The barcode tests ask for this.
      target = tmp.path() / "bordered.png";
      testing::run_process({"/usr/bin/convert", file.string(), "-bordercolor", "white", "-border",
                            "20", target.string()});
    }
    // zbarimg -q prints one "symbology:text" line per symbol found. Stripping the trailing
    // newlines lets a single result compare equal to one string.
    std::string out = testing::run_process({"/usr/bin/zbarimg", "-q", target.string()}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(QrCommands, QrModeDrawsInMemoryUntilAFileIsStored) {
  const std::string token = create(true);
  EXPECT_EQ(scan_reply(token), "QR-Code:" + token);
  EXPECT_FALSE(fs::exists(qr_dir())) << "drawing for display writes nothing";

  // The reply is the path of the file written, named after the token with a plain .png suffix in
  // QR mode.
  json path = ok("regenerate_qr", {{"qrToken", token}});
  EXPECT_EQ(path, (qr_dir() / (token + ".png")).string());
  EXPECT_EQ(scan(path.get<std::string>()), "QR-Code:" + token);

  // A stored file is served as it is, also after its item is gone.
  std::ofstream(qr_dir() / (token + ".png"), std::ios::binary | std::ios::trunc) << "stored";
  ok("delete_inventory", {{"qrToken", token}});
  EXPECT_EQ(decode_base64(ok("get_qr_image_base64", {{"qrToken", token}})), "stored");
}

TEST_F(QrCommands, StockItemsHaveNoCodeImageInEitherMode) {
  // A stock item created without a code image is refused by both commands, in QR mode and in
  // barcode mode alike, and no folder is created.
  const std::string token = create(false);
  EXPECT_EQ(failure("get_qr_image_base64", {{"qrToken", token}}), "QR 없는 수량 재고입니다.");
  EXPECT_EQ(failure("regenerate_qr", {{"qrToken", token}}), "QR 없는 수량 재고입니다.");
  barcode_mode();
  EXPECT_EQ(failure("get_qr_image_base64", {{"qrToken", token}}), "QR 없는 수량 재고입니다.");
  EXPECT_FALSE(fs::exists(qr_dir()));
}

TEST_F(QrCommands, BarcodeModeEncodesTheAssetCodeOrTheToken) {
  // The first item gets no asset code of its own, so its barcode is expected to carry QR-000001.
  const std::string coded = create(true);  // QR-000001
  const std::string own = create(true, "QR-000012");
  barcode_mode();
  EXPECT_EQ(scan_reply(own, true), "CODE-128:QR-000012");
  EXPECT_EQ(scan_reply(coded, true), "CODE-128:QR-000001");
  EXPECT_FALSE(fs::exists(qr_dir()));

  json path = ok("regenerate_qr", {{"qrToken", own}});
  // In barcode mode the stored file takes a _bc suffix, and qr_dir is expected to hold only that
  // file.
  EXPECT_EQ(path, (qr_dir() / (own + "_bc.png")).string());
  EXPECT_EQ(scan(path.get<std::string>(), true), "CODE-128:QR-000012");
  EXPECT_EQ(file_names(qr_dir()), std::vector<std::string>{own + "_bc.png"});
}

TEST_F(QrCommands, BarcodeOfAHangulAssetCodeFails) {
  const std::string token = create(true, "자산-1");
  barcode_mode();
  // Code 128 cannot carry the Hangul characters. Both commands fail with the same message, whose
  // tail the test pins exactly.
  EXPECT_EQ(failure("get_qr_image_base64", {{"qrToken", token}}), "바코드 생성 실패: Character");
  EXPECT_EQ(failure("regenerate_qr", {{"qrToken", token}}), "바코드 생성 실패: Character");
}

TEST_F(QrCommands, UnknownTokensAndPathLikeTokens) {
  create(true);
  EXPECT_EQ(failure("regenerate_qr", {{"qrToken", "nope"}}), "재고를 찾을 수 없습니다.");
  // A stored file outside qr_dir is never reached through a token.
  fs::create_directories(qr_dir());
  // This file sits one level above qr_dir. Each token below is a relative, absolute or backslash
  // path to it, and each must be answered as an unknown item.
  std::ofstream(data() / "secret.png") << "outside";
  for (std::string token :
       {std::string("../secret"), (data() / "secret").string(), std::string("..\\secret")}) {
    EXPECT_EQ(failure("get_qr_image_base64", {{"qrToken", token}}), "재고를 찾을 수 없습니다.")
        << token;
  }
}

TEST_F(QrCommands, UnreadableSettingsFailBothCommands) {
  const std::string token = create(true);
  // This call makes the database and its app_settings table exist before the sqlite3 process
  // writes to it.
  ok("get_settings", json::object());
  testing::run_process({"/usr/bin/sqlite3", (data() / "inventory.db").string(),
                        "INSERT OR REPLACE INTO app_settings(key, value) VALUES "
                        "('runtime_settings', '{}')"});
  const std::string expected =
      "JSON 직렬화 오류: missing field `public_base_url` at line 1 column 2";
  EXPECT_EQ(failure("get_qr_image_base64", {{"qrToken", token}}), expected);
  EXPECT_EQ(failure("regenerate_qr", {{"qrToken", token}}), expected);
  // The item is looked up before the settings are read.
  EXPECT_EQ(failure("regenerate_qr", {{"qrToken", "nope"}}), "재고를 찾을 수 없습니다.");
}

}  // namespace
}  // namespace tolvo
