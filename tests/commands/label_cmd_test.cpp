// get_label_zpl and print_qr_label through tolvo-invoke on fresh data folders: the label text,
// the code type from the settings, and every failure that comes before a printer is reached.
// Printing itself is tested against loopback listeners and a private scheduler
// (tests/platform/printers_test.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "commands/label_cmd.h"
#include "commands/label_layout.h"
#include "lib/dispatcher.h"
#include "support/command_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProcessResult;
using testing::TempDir;

json config(std::string name = "", std::string host = "", int port = 9100) {
  return {{"printer_name", std::move(name)},
          {"printer_host", std::move(host)},
          {"printer_port", port},
          {"width_mm", 50},
          {"height_mm", 30},
          {"copies", 1}};
}

class LabelCommands : public testing::CommandFixture {
 protected:
  ProcessResult call(const std::string& command, const json& args) const override {
    // A scheduler socket that does not exist: nothing here may reach a real printer.
    return testing::run_process({TOLVO_INVOKE_PATH, command, args.dump()},
                                {{"CORVATILE_DATA_DIR", data().string()},
                                 {"XDG_DATA_HOME", (tmp.path() / "xdg").string()},
                                 {"CUPS_SERVER", (tmp.path() / "no-cupsd.sock").string()}});
  }
  json create(bool qr) const {
    return ok("create_inventory", {{"req",
                                    {{"item_name", "Desk lamp"},
                                     {"item_type", "IT equipment"},
                                     {"item_size", ""},
                                     {"department_name", ""},
                                     {"is_new", true},
                                     {"asset_code", ""},
                                     {"inbound_quantity", 1},
                                     {"outbound_quantity", 0},
                                     {"outbound_to", ""},
                                     {"photo_source_path", ""},
                                     {"public_base_url", ""},
                                     {"generate_qr", qr}}}});
  }
  // The label text build_zpl gives for the stored item.
  static std::string expected_zpl(const json& item, const std::string& code_type) {
    InventoryItem rec;
    rec.item_name = item["item_name"];
    rec.item_type = item["item_type"];
    rec.asset_code = item["asset_code"];
    rec.qr_token = item["qr_token"];
    LabelPrintConfig c;
    c.width_mm = 50;
    c.height_mm = 30;
    c.copies = 1;
    return label_cmd::build_zpl(rec, c, code_type);
  }
};

TEST_F(LabelCommands, GetLabelZplAnswersTheLabelOfAnyItem) {
  const json qr = create(true);
  const json stock = create(false);
  for (const json& item : {qr, stock}) {
    json zpl = ok("get_label_zpl", {{"qrToken", item["qr_token"]}, {"config", config()}});
    ASSERT_TRUE(zpl.is_string());
    EXPECT_EQ(zpl, expected_zpl(item, "qr"));
  }
  EXPECT_NE(ok("get_label_zpl", {{"qrToken", qr["qr_token"]}, {"config", config()}})
                .get<std::string>()
                .find("^FDQR-^FS\n"),
            std::string::npos);
  // The array form of the request is read in field order.
  json as_array = json::array({"", "", 9100, 50, 30, 1});
  EXPECT_EQ(ok("get_label_zpl", {{"qrToken", qr["qr_token"]}, {"config", as_array}}),
            expected_zpl(qr, "qr"));
  // The same stock item cannot be printed.
  EXPECT_EQ(failure("print_qr_label", {{"qrToken", stock["qr_token"]}, {"config", config("Z")}}),
            "QR 코드가 없는 수량 재고는 라벨 출력 대상이 아닙니다.");
}

TEST_F(LabelCommands, CodeTypeComesFromTheSettingsAndFallsBackToQr) {
  const json item = create(true);
  const json args = {{"qrToken", item["qr_token"]}, {"config", config()}};
  ok("update_settings", {{"patch", {{"code_type", "barcode"}}}});
  EXPECT_EQ(ok("get_label_zpl", args), expected_zpl(item, "barcode"));

  // Settings that cannot be read still give a label, in the QR layout.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data() / "inventory.db").string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "UPDATE app_settings SET value = '{not json'", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  EXPECT_NE(failure("get_settings", json::object()), "");
  EXPECT_EQ(ok("get_label_zpl", args), expected_zpl(item, "qr"));
}

TEST_F(LabelCommands, FailuresBeforeAnyPrinterIsReached) {
  const std::string token = create(true)["qr_token"];
  json no_copies = config();
  no_copies.erase("copies");
  const struct {
    const char* command;
    json args;
    std::string want;
  } cases[] = {
      {"get_label_zpl",
       {{"qrToken", "0123456789abcdef"}, {"config", config()}},
       "재고를 찾을 수 없습니다."},
      {"print_qr_label",
       {{"qrToken", "0123456789abcdef"}, {"config", config("Z")}},
       "재고를 찾을 수 없습니다."},
      {"get_label_zpl",
       {{"qrToken", token}, {"config", no_copies}},
       "invalid args `config` for command `get_label_zpl`: missing field `copies`"},
      {"print_qr_label",
       {{"config", config()}},
       "invalid args `qrToken` for command `print_qr_label`: command print_qr_label missing "
       "required key qrToken"},
      {"get_label_zpl",
       {{"qrToken", token}, {"config", json::array({"", "", 1})}},
       "invalid args `config` for command `get_label_zpl`: invalid length 3, expected struct "
       "LabelPrintConfig with 6 elements"},
      {"print_qr_label",
       {{"qrToken", token}, {"config", json::array({"", "", 1, 50, 30, 1, 1})}},
       "invalid args `config` for command `print_qr_label`: invalid length 7, expected struct "
       "LabelPrintConfig with 6 elements"},
      {"print_qr_label",
       {{"qrToken", token}, {"config", config("  ", "  ")}},
       "프린터 호스트(IP) 또는 프린터 이름을 설정해야 합니다."},
      {"print_qr_label",
       {{"qrToken", token}, {"config", config(" Microsoft Print to PDF ")}},
       "'Microsoft Print to PDF' 은 PDF/XPS 문서 프린터입니다. Zebra 라벨 출력은 ZPL RAW 방식이라 "
       "문서 프린터로 직접 보낼 수 없습니다. PDF 저장은 라벨 화면의 PDF/일반 인쇄 버튼을 "
       "사용하세요."},
      // Host names are never looked up; IPv6 needs its brackets.
      {"print_qr_label",
       {{"qrToken", token}, {"config", config("", " printer.local ")}},
       "주소 파싱 실패 (printer.local:9100): invalid socket address syntax"},
      {"print_qr_label",
       {{"qrToken", token}, {"config", config("", "::1", 9101)}},
       "주소 파싱 실패 (::1:9101): invalid socket address syntax"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.command, c.args), c.want) << c.args.dump();
}

TEST_F(LabelCommands, UnreachableSchedulerIsReportedAndListsNothing) {
  const std::string token = create(true)["qr_token"];
  const std::string text =
      failure("print_qr_label", {{"qrToken", token}, {"config", config("ZD421")}});
  EXPECT_TRUE(text.starts_with("CUPS 연결 실패: ")) << text;
  EXPECT_GT(text.size(), std::string("CUPS 연결 실패: ").size()) << text;

  ProcessResult r = call("list_printers", json::object());
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
}

// A print scheduler on a loopback port that never answers. `take_connections` false: it never
// accepts either, and its accept queue is full, so that a connection attempt waits as for a
// host that is switched off.
class SilentScheduler {
 public:
  explicit SilentScheduler(bool take_connections) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, take_connections ? 8 : 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(addr.sin_port);
    if (take_connections) {
      taker_ = std::thread([this] {
        while (!stop_) {
          pollfd p{listener_, POLLIN, 0};
          if (poll(&p, 1, 100) == 1) held_.push_back(accept(listener_, nullptr, nullptr));
        }
      });
    } else {
      // Connections that nobody accepts fill the queue; later attempts get no answer at all.
      for (int i = 0; i < 4; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        held_.push_back(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~SilentScheduler() {
    stop_ = true;
    if (taker_.joinable()) taker_.join();
    for (int fd : held_) close(fd);
    close(listener_);
  }
  std::string address() const { return fmt::format("127.0.0.1:{}", port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread taker_;
  std::vector<int> held_;
};

TEST_F(LabelCommands, PrinterListGivesUpOnASchedulerThatDoesNotAnswer) {
  // The window's thread waits for this list: it once waited for ever on a scheduler that took
  // the connection, and 30 s on one that took none. A few seconds, then the empty list.
  for (bool take_connections : {true, false}) {
    SilentScheduler scheduler(take_connections);
    ProcessResult r = testing::run_process({TOLVO_INVOKE_PATH, "list_printers", "{}"},
                                           {{"CORVATILE_DATA_DIR", data().string()},
                                            {"XDG_DATA_HOME", (tmp.path() / "xdg").string()},
                                            {"CUPS_SERVER", scheduler.address()}},
                                           {}, {.cwd = {}, .kill_after = std::chrono::seconds(20)});
    EXPECT_FALSE(r.killed) << "takes connections: " << take_connections;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
  }
}

TEST(LabelPrinterNames, DocumentPrintersAreRefusedByName) {
  const struct {
    const char* name;
    bool document;
  } cases[] = {
      {"Microsoft Print to PDF", true},
      {"Microsoft XPS Document Writer", true},
      {"OneNote (Desktop)", true},
      {"Foxit Reader PDF Printer", true},
      {"Adobe PDF", true},
      {"cups-pdf", true},
      {"ZDesigner ZD421-203dpi ZPL", false},
      {"Zebra_ZD421", false},
      {"PDＦ", false},  // only ASCII letters are lowered
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_cmd::is_document_printer(c.name), c.document) << c.name;
  }
}

TEST(LabelDispatch, GetLabelZplIsAnsweredOnTheCallingThread) {
  TaskPool tasks{2};
  StateRegistry states;
  Dispatcher dispatcher{tasks, states, all_commands()};
  std::thread::id answered_on;
  std::optional<CommandReply> reply;
  ASSERT_TRUE(dispatcher.invoke_handler("get_label_zpl", {{"qrToken", "x"}, {"config", config()}},
                                        [&](CommandReply r) {
                                          answered_on = std::this_thread::get_id();
                                          reply = std::move(r);
                                        }));
  ASSERT_TRUE(reply) << "answered before invoke_handler returned";
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_FALSE(reply->ok);  // no state registered in this test
  EXPECT_EQ(reply->body, "state not managed for field `state` on command `get_label_zpl`");
}

}  // namespace
}  // namespace tolvo
