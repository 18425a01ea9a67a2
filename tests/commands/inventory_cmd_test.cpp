// The inventory and photo commands through tolvo-invoke on a fresh data folder: replies, failure
// texts, the photo steps and their notices on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/pictures.h"
#include "support/requests.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::file_names;
using testing::ProcessResult;

using testing::new_request;

// Adds three helpers to the shared command fixture: where stored photos land, a way to make a
// picture file of a chosen size in the temporary folder, and a count of stored items.
class InventoryCommands : public testing::CommandFixture {
 protected:
  // Stored photos go under the data folder's "uploads"; several tests check that this folder was
  // never created, which proves no photo step ran.
  fs::path uploads() const { return data() / "uploads"; }
  // Writes a real picture (64×48 unless given) at the named path in the temporary folder; the
  // name's extension is what later shows up on the stored copy.
  fs::path picture(const std::string& name, int w = 64, int h = 48) const {
    fs::path p = tmp.path() / name;
    testing::write_picture(p, {.width = w, .height = h});
    return p;
  }
  // Counts items through the list command with an empty filter, so failing cases can prove they
  // stored nothing.
  std::size_t item_count() const {
    return ok("get_inventory_list", {{"filter", json::object()}}).size();
  }
};

TEST_F(InventoryCommands, CreateQrItemRepliesWithTheStoredRecord) {
  // The name carries outer spaces on purpose; the stored name comes back trimmed as "Desk lamp".
  json item = ok("create_inventory", {{"req", new_request("  Desk lamp ", true)}});
  // The parsed form sorts keys; the reply text keeps the record's own order.
  ProcessResult again = call("get_inventory_by_token", {{"qrToken", item["qr_token"]}});
  // Checked on the raw reply text so key order counts: "id" must come first and "disposed_at"
  // last, followed by one newline.
  EXPECT_TRUE(std::regex_search(
      again.out, std::regex("^\\{\"id\":1,\"item_name\":\"Desk lamp\",\"item_type\":.*"
                            "\"synced_at\":null,\"disposed_at\":null\\}\n$")))
      << again.out;
  EXPECT_EQ(item["item_name"], "Desk lamp");
  EXPECT_EQ(item["asset_code"], "QR-000001");
  const std::string token = item["qr_token"];
  // The token is 16 lowercase hex digits, and the public URL below is built from it.
  EXPECT_TRUE(std::regex_match(token, std::regex("^[0-9a-f]{16}$")));
  EXPECT_EQ(item["public_url"], "corvatile://inventory/" + token);
  EXPECT_TRUE(item["synced_at"].is_null());
  EXPECT_TRUE(item["disposed_at"].is_null());
  EXPECT_EQ(item["photo_path"], "");
  // An item without a photo must not even create the uploads folder.
  EXPECT_FALSE(fs::exists(uploads()));
  EXPECT_EQ(ok("get_inventory_by_token", {{"qrToken", token}}), item);
  EXPECT_EQ(ok("get_inventory_by_asset_code", {{"assetCode", "QR-000001"}}), item);
}

TEST_F(InventoryCommands, FailureTexts) {
  // This case carries a photo so that the 500 limit is seen to fail before any photo is copied,
  // which the final uploads check confirms.
  json over_limit = {{"req", new_request("a", false, picture("p.jpg").string())},
                     {"quantity", 501}};
  json no_quantity = {{"req", new_request("a", false)}};
  json fractional = {{"req", new_request("a", false)}, {"quantity", 1.5}};
  // Outbound 6 against inbound 5 must be refused with both numbers in the text.
  json too_many_out = {{"req", new_request("x", false)}};
  too_many_out["req"]["inbound_quantity"] = 5;
  too_many_out["req"]["outbound_quantity"] = 6;
  too_many_out["req"]["outbound_to"] = "A";
  const struct {
    const char* command;
    json args;
    std::string want;
  } cases[] = {
      {"create_inventory_batch", over_limit, "한 번에 최대 500개까지 등록할 수 있습니다."},
      {"create_inventory_batch",
       {{"req", new_request("a", false)}, {"quantity", 0}},
       "수량은 1 이상이어야 합니다."},
      {"create_inventory_batch", no_quantity,
       "invalid args `quantity` for command `create_inventory_batch`: command "
       "create_inventory_batch missing required key quantity"},
      {"create_inventory", too_many_out, "출고 수량(6)이 입고 수량(5)보다 클 수 없습니다."},
      {"delete_inventory", {{"qrToken", "0123456789abcdef"}}, "삭제할 재고를 찾을 수 없습니다."},
      {"dispose_inventory_item",
       {{"req", {{"qr_token", "nope"}, {"note", ""}}}},
       "폐기할 재고를 찾을 수 없습니다."},
      {"update_inventory_status",
       {{"req",
         {{"qr_token", "nope"},
          {"department_name", ""},
          {"outbound_to", ""},
          {"outbound_quantity", 0},
          {"note", ""}}}},
       "재고를 찾을 수 없습니다."},
  };
  // Each case gives its exact failure text; the command name is printed to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.want) << c.command;
  // Only the prefix is checked here, since the rest of the text for a fractional quantity is not
  // fixed by this test.
  EXPECT_NE(failure("create_inventory_batch", fractional).find("invalid args `quantity`"),
            std::string::npos);
  // No case above may leave an item behind, the first one included.
  EXPECT_EQ(item_count(), 0u);
  EXPECT_FALSE(fs::exists(uploads()));
}

TEST_F(InventoryCommands, HostileArgumentTextGetsACleanError) {
  // 15000 nested empty arrays, deep enough to pass the parser's recursion limit; the error must
  // name the argument it was in.
  const std::string deep = std::string(15000, '[') + std::string(15000, ']');
  const struct {
    const char* command;
    std::string args;
    std::string want;
  } cases[] = {
      {"create_inventory", R"({"req":)" + deep + "}",
       "invalid args `req` for command `create_inventory`: recursion limit exceeded"},
      {"get_inventory_list", R"({"filter":)" + deep + "}",
       "invalid args `filter` for command `get_inventory_list`: recursion limit exceeded"},
      {"update_settings", R"({"patch":)" + deep + "}",
       "invalid args `patch` for command `update_settings`: recursion limit exceeded"},
      {"get_label_zpl", R"({"qrToken":"x","config":)" + deep + "}",
       "invalid args `config` for command `get_label_zpl`: recursion limit exceeded"},
      {"create_inventory_batch", R"({"req":{},"quantity":1e400})",
       "tolvo-invoke: the arguments cannot be read: [json.exception.out_of_range.406] number "
       "overflow parsing '1e400'"},
  };
  // The argument text goes through unparsed, so malformed text reaches the program as is. The
  // 1e400 case fails in tolvo-invoke itself, because the number overflows a double while the text
  // is read.
  for (const auto& c : cases) {
    ProcessResult r = raw(c.command, c.args);
    // Every case must end with status 1, nothing on standard output and exactly the one error
    // line.
    EXPECT_EQ(r.exit_status, 1) << c.command;
    EXPECT_EQ(r.out, "") << c.command;
    EXPECT_EQ(r.err, c.want + "\n") << c.command;
  }
  EXPECT_EQ(item_count(), 0u);
}

TEST_F(InventoryCommands, DisposeTwiceAndDelete) {
  json item = ok("create_inventory", {{"req", new_request("a", false, picture("p.png").string())}});
  const std::string token = item["qr_token"];
  json dispose = {{"req", {{"qr_token", token}, {"note", ""}}}};
  json disposed = ok("dispose_inventory_item", dispose);
  // Disposal stamps one time into both fields, so the two must be equal.
  EXPECT_EQ(disposed["disposed_at"], disposed["updated_at"]);
  // A second disposal of the same item is refused.
  EXPECT_EQ(failure("dispose_inventory_item", dispose), "이미 폐기 처리된 항목입니다.");

  ProcessResult deleted = call("delete_inventory", {{"qrToken", token}});
  EXPECT_EQ(deleted.exit_status, 0) << deleted.err;
  // Deletion replies with JSON null.
  EXPECT_EQ(deleted.out, "null\n");
  // Deleting the item leaves its stored photo file in place.
  EXPECT_EQ(file_names(uploads()).size(), 1u);  // the photo stays
  EXPECT_TRUE(ok("get_inventory_by_token", {{"qrToken", token}}).is_null());
  // The item's history goes with it: the lookup finds nothing and history is empty.
  EXPECT_TRUE(ok("get_inventory_history", {{"qrToken", token}}).empty());
}

TEST_F(InventoryCommands, LookupsOfUnknownValuesReplyNullOrEmpty) {
  json item = ok("create_inventory", {{"req", new_request("a", false)}});
  const std::string token = item["qr_token"];
  // Lookups do not trim: a token with a leading space finds nothing.
  EXPECT_TRUE(ok("get_inventory_by_token", {{"qrToken", " " + token}}).is_null());
  EXPECT_TRUE(ok("get_inventory_by_asset_code", {{"assetCode", "STK-000002"}}).is_null());
  EXPECT_TRUE(ok("get_inventory_history", {{"qrToken", "nope"}}).empty());
  // Creation writes exactly one "created" entry with its fixed note.
  json history = ok("get_inventory_history", {{"qrToken", token}});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["event_type"], "created");
  EXPECT_EQ(history[0]["note"], "신규 등록");
}

TEST_F(InventoryCommands, LargePhotoIsStoredShrunkUnderTheTokensName) {
  // 4000×3000 is shrunk keeping 4:3 until the width is 1920: 4000 × 0.48 = 1920 and 3000 × 0.48 =
  // 1440.
  fs::path src = picture("Big Photo.JPG", 4000, 3000);
  // The path has spaces around it, which must be trimmed before the file is read.
  json item =
      ok("create_inventory", {{"req", new_request("cam", true, "  " + src.string() + " ")}});
  const std::string token = item["qr_token"];
  const std::string path = item["photo_path"];
  // The stored name is not the source name: it is the token, "_", 17 digits and the extension in
  // lower case (".JPG" becomes ".jpg").
  ASSERT_TRUE(std::regex_match(path, std::regex("uploads/" + token + "_[0-9]{17}\\.jpg"))) << path;
  auto info = testing::read_picture(data() / path);
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1440);
  // substr(8) drops "uploads/", so this says the folder holds exactly the one stored file.
  EXPECT_EQ(file_names(uploads()), std::vector<std::string>{path.substr(8)});
  json stored = ok("get_inventory_by_token", {{"qrToken", token}});
  EXPECT_EQ(stored["photo_path"], path);
  // The reply keeps the registration's time; the row carries the later photo time.
  EXPECT_GT(stored["updated_at"].get<std::string>(), item["updated_at"].get<std::string>());
  // The reply still shows the registration's single time in both fields.
  EXPECT_EQ(item["created_at"], item["updated_at"]);
}

TEST_F(InventoryCommands, PhotoFailureIsANoticeNotAFailure) {
  // A file with text in it is not a picture, so the decoder fails.
  std::ofstream(tmp.path() / "not.jpg") << "no picture";
  ProcessResult r = call("create_inventory",
                         {{"req", new_request("a", false, (tmp.path() / "not.jpg").string())}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["photo_path"], "");
  // The command succeeds; standard error must hold exactly one line, starting with the command's
  // name and the photo notice.
  EXPECT_EQ(r.err.rfind("[create_inventory] 사진 저장 실패 (무시): 이미지 처리 오류: ", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_TRUE(file_names(uploads()).empty());

  // A path of only spaces counts as no photo at all rather than a failing one.
  json blank = ok("create_inventory", {{"req", new_request("b", false, "   ")}});
  EXPECT_EQ(blank["photo_path"], "");
  EXPECT_EQ(item_count(), 2u);
}

TEST_F(InventoryCommands, StatusChangeWithPhotoKeepsTheFormerFile) {
  json item =
      ok("create_inventory", {{"req", new_request("a", true, picture("one.png").string())}});
  const std::string token = item["qr_token"];
  json req = {{"qr_token", token},     {"department_name", "총무팀"},
              {"outbound_to", "창고"}, {"outbound_quantity", 1},
              {"note", "이동"},        {"photo_source_path", picture("two.webp").string()}};
  // The new photo's ".webp" name replaces the item's path, while the first file stays, giving two
  // files.
  json changed = ok("update_inventory_status", {{"req", req}});
  EXPECT_EQ(changed["outbound_quantity"], 1);
  EXPECT_TRUE(std::regex_match(changed["photo_path"].get<std::string>(),
                               std::regex("uploads/" + token + "_[0-9]{17}\\.webp")));
  EXPECT_EQ(file_names(uploads()).size(), 2u);

  // A missing source keeps the former photo path and only adds a notice.
  req["photo_source_path"] = (tmp.path() / "missing.gif").string();
  ProcessResult r = call("update_inventory_status", {{"req", req}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["photo_path"], changed["photo_path"]);
  EXPECT_EQ(r.err.rfind("[update_inventory_status] 사진 저장 실패 (무시): 이미지 처리 오류: ", 0),
            0u)
      << r.err;
  // Leaving the key out keeps the current photo without any photo step.
  req.erase("photo_source_path");
  EXPECT_EQ(ok("update_inventory_status", {{"req", req}})["photo_path"], changed["photo_path"]);
}

// Photo sources that name no picture file: a FIFO made the command wait for ever for a writer
// (after the item and its entry were stored), a folder failed later in the decoder, and a path
// with a NUL inside (which the system reads only up to the NUL) failed the whole command. Each
// costs only the photo, at once, with the photo step's notice.
TEST_F(InventoryCommands, PhotoSourceNamingNoPictureFileCostsOnlyThePhoto) {
  // Caps how long the calls may take, so a command left waiting on the FIFO ends the test rather
  // than hanging it.
  deadline = std::chrono::seconds(20);
  const fs::path pipe = tmp.path() / "pipe.jpg";
  // Nothing ever opens this FIFO for writing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path folder = tmp.path() / "folder.png";
  fs::create_directories(folder);
  const fs::path png = picture("p.png");
  const struct {
    std::string source;
    std::string reason;
  } cases[] = {
      {pipe.string(), pipe.string() + ": 일반 파일이 아닙니다"},
      {folder.string(), folder.string() + ": 일반 파일이 아닙니다"},
      {png.string() + std::string("\0zzz", 4), "사진 경로에 NUL 문자가 들어 있습니다"},
  };
  for (const auto& c : cases) {
    const std::string why = "사진 저장 실패 (무시): 이미지 처리 오류: " + c.reason + "\n";
    // Each source goes through create, status change and batch; every one must keep the item and
    // drop only the photo.
    ProcessResult created = call("create_inventory", {{"req", new_request("a", true, c.source)}});
    ASSERT_EQ(created.exit_status, 0) << c.reason << ": " << created.err;
    const json item = json::parse(created.out);
    EXPECT_EQ(item["photo_path"], "") << c.reason;
    // Standard error must be this one notice and nothing else.
    EXPECT_EQ(created.err, "[create_inventory] " + why);

    const json req = {{"qr_token", item["qr_token"]},
                      {"department_name", "총무팀"},
                      {"outbound_to", ""},
                      {"outbound_quantity", 0},
                      {"note", ""},
                      {"photo_source_path", c.source}};
    ProcessResult changed = call("update_inventory_status", {{"req", req}});
    ASSERT_EQ(changed.exit_status, 0) << c.reason << ": " << changed.err;
    EXPECT_EQ(json::parse(changed.out)["photo_path"], "") << c.reason;
    EXPECT_EQ(changed.err, "[update_inventory_status] " + why);

    const json batch =
        ok("create_inventory_batch", {{"req", new_request("b", false, c.source)}, {"quantity", 2}});
    ASSERT_EQ(batch.size(), 2u) << c.reason;
    for (const auto& one : batch) EXPECT_EQ(one["photo_path"], "") << c.reason;
  }
  // Each case stores three items: one from create and two from the batch.
  EXPECT_EQ(item_count(), 3 * std::size(cases));
  EXPECT_TRUE(file_names(uploads()).empty());
}

// Photo paths that name no picture file show none: a FIFO among the stored photos (even one an
// item points at, which the export must pass by too), and a path with a NUL inside, though the
// name before the NUL is a stored photo.
TEST_F(InventoryCommands, PhotoPathsNamingNoPictureFileShowNone) {
  deadline = std::chrono::seconds(20);
  const json item = ok("create_inventory", {{"req", new_request("a", false)}});
  fs::create_directories(uploads());
  // The FIFO sits among the stored photos, next to a real picture.
  ASSERT_EQ(::mkfifo((uploads() / "pipe.jpg").c_str(), 0600), 0);
  testing::write_picture(uploads() / "a.png");
  sqlite3* db = nullptr;
  // The database is edited directly to point the item at the FIFO, since the photo commands refuse
  // such sources.
  ASSERT_EQ(sqlite3_open((data() / "inventory.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE inventory_item SET photo_path = 'uploads/pipe.jpg'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Relative, absolute and NUL-cut forms; the last is 17 bytes, 13 for "uploads/a.png" and 4 for
  // "\0zzz", so it names a real photo only up to the NUL.
  for (const std::string& photo_path :
       {std::string("uploads/pipe.jpg"), (uploads() / "pipe.jpg").string(),
        std::string("uploads/a.png\0zzz", 17)}) {
    EXPECT_TRUE(ok("get_photo_base64", {{"photoPath", photo_path}}).is_null()) << photo_path;
  }
  const fs::path out = tmp.path() / "export.xlsx";
  // The export replies with its own path and must write the workbook past the FIFO photo.
  EXPECT_EQ(ok("export_inventory_excel", {{"path", out.string()}}), out.string());
  EXPECT_TRUE(fs::is_regular_file(out));
  // Showing and exporting leave the stored path untouched.
  EXPECT_EQ(ok("get_inventory_by_token", {{"qrToken", item["qr_token"]}})["photo_path"],
            "uploads/pipe.jpg");
}

// Quantities span the whole 64-bit range, so the change an entry records may not fit: from
// -2^63 out to 2^63 - 1 was stored as -1 after the item had changed.
TEST_F(InventoryCommands, OutboundChangeBeyond64BitsIsRefusedBeforeAnythingIsWritten) {
  json req = new_request("a", false);
  // Inbound at the 64-bit maximum lets outbound run over the whole range.
  req["inbound_quantity"] = std::numeric_limits<std::int64_t>::max();
  req["outbound_quantity"] = std::numeric_limits<std::int64_t>::min();
  const json item = ok("create_inventory", {{"req", req}});
  const json change = {{"qr_token", item["qr_token"]},
                       {"department_name", "총무팀"},
                       {"outbound_to", "창고"},
                       {"outbound_quantity", std::numeric_limits<std::int64_t>::max()},
                       {"note", ""}};
  // Moving outbound from -2^63 to 2^63 - 1 is a change of 2^64 - 1, which no signed 64-bit value
  // holds.
  EXPECT_EQ(failure("update_inventory_status", {{"req", change}}),
            "출고 수량 변경폭(-9223372036854775808→9223372036854775807)이 너무 커서 기록할 수 "
            "없습니다.");
  // The refusal must come before any write: the item is unchanged and only the creation entry
  // exists.
  EXPECT_EQ(ok("get_inventory_by_token", {{"qrToken", item["qr_token"]}}), item);
  EXPECT_EQ(ok("get_inventory_history", {{"qrToken", item["qr_token"]}}).size(), 1u);
}

TEST_F(InventoryCommands, BatchSharesOnePhotoFileAndDropsFailuresSilently) {
  json items = ok("create_inventory_batch",
                  {{"req", new_request("a", true, picture("p.gif").string())}, {"quantity", 3}});
  ASSERT_EQ(items.size(), 3u);
  const std::string first = items[0]["qr_token"];
  auto names = file_names(uploads());
  ASSERT_EQ(names.size(), 1u);
  // The one shared file is named after the first item's token.
  EXPECT_EQ(names[0].rfind(first + "_", 0), 0u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]["photo_path"], "uploads/" + names[0]);
    // Asset codes count up per item: QR-000001 to QR-000003; the single-digit text only works for
    // fewer than ten items.
    EXPECT_EQ(items[i]["asset_code"], "QR-00000" + std::to_string(i + 1));
    EXPECT_EQ(ok("get_inventory_by_token", {{"qrToken", items[i]["qr_token"]}})["photo_path"],
              "uploads/" + names[0]);
  }
  // A bad photo in a batch drops the photo quietly: status 0, no notice on standard error, no
  // file.
  std::ofstream(tmp.path() / "bad.png") << "no picture";
  ProcessResult r =
      call("create_inventory_batch",
           {{"req", new_request("b", false, (tmp.path() / "bad.png").string())}, {"quantity", 3}});
  ASSERT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  for (const auto& item : json::parse(r.out)) EXPECT_EQ(item["photo_path"], "");
  // Three items from each batch.
  EXPECT_EQ(item_count(), 6u);
}

TEST_F(InventoryCommands, HistorySnapshotIsWrittenOnce) {
  json item = ok("create_inventory", {{"req", new_request("a", false)}});
  // An item registered elsewhere (here: its entries removed by hand) has no history yet.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data() / "inventory.db").c_str(), &db), SQLITE_OK);
  // Removing all entries by hand makes the item look as if it came from elsewhere.
  EXPECT_EQ(sqlite3_exec(db, "DELETE FROM inventory_history", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // The first history read builds a "snapshot" entry from the item itself, so it has no id yet and
  // carries the item's creation time.
  json first = ok("get_inventory_history", {{"qrToken", item["qr_token"]}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["event_type"], "snapshot");
  EXPECT_TRUE(first[0]["id"].is_null());
  EXPECT_EQ(first[0]["created_at"], item["created_at"]);
  // A numeric id on the second read shows the first read stored the snapshot, and only once.
  json second = ok("get_inventory_history", {{"qrToken", item["qr_token"]}});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0]["id"].is_number());
}

std::string base64_of_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // EVP_EncodeBlock writes 4 characters per started 3 bytes plus a closing NUL; for "BM" that is 4
  // × ((2 + 2) / 3) + 1 = 5.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL: 4 for "BM", giving "Qk0=".
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST_F(InventoryCommands, PhotoAsDataUrl) {
  fs::create_directories(uploads());
  testing::write_picture(uploads() / "a.png");
  // An upper-case ".PNG" must still be answered as image/png.
  fs::rename(uploads() / "a.png", uploads() / "a.PNG");
  // "BM" is not a real picture; the reply only encodes the bytes and labels them image/jpeg.
  std::ofstream(uploads() / "b.bmp") << "BM";
  EXPECT_EQ(ok("get_photo_base64", {{"photoPath", "uploads/a.PNG"}}),
            "data:image/png;base64," + base64_of_file(uploads() / "a.PNG"));
  // Backslashes and an upper-case folder name still reach uploads/b.bmp.
  EXPECT_EQ(ok("get_photo_base64", {{"photoPath", "UPLOADS\\b.bmp"}}),
            "data:image/jpeg;base64,Qk0=");
  EXPECT_TRUE(ok("get_photo_base64", {{"photoPath", "uploads/none.jpg"}}).is_null());
  // Blank and missing files give null; a missing key is an argument error instead.
  EXPECT_TRUE(ok("get_photo_base64", {{"photoPath", "  "}}).is_null());
  EXPECT_EQ(failure("get_photo_base64", json::object()),
            "invalid args `photoPath` for command `get_photo_base64`: command get_photo_base64 "
            "missing required key photoPath");
  // A file that exists but cannot be read: the system's own text, no kind prefix.
  fs::create_symlink("/proc/self/mem", uploads() / "mem.jpg");
  EXPECT_EQ(failure("get_photo_base64", {{"photoPath", "mem.jpg"}}),
            "Input/output error (os error 5)");
}

}  // namespace
}  // namespace tolvo
