// get_label_zpl and print_qr_label through tolvo-invoke on fresh data folders: the label text,
// the code type from the settings, every failure that comes before a printer is reached, and the
// deadlines of printing: against loopback printers and print schedulers that never answer, answer
// a byte now and then, never read, or never take the connection, a name server that never
// answers, and a private cupsd (raw queue to a loopback printer) that prints, or that stops
// answering halfway behind a proxy.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "commands/label_cmd.h"
#include "commands/label_layout.h"
#include "dispatch/dispatcher.h"
#include "platform/printers.h"
#include "support/command_fixture.h"
#include "support/process.h"
#include "support/requests.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tolvo {

using app::all_commands;
using dispatch::CommandReply;
using dispatch::Dispatcher;
using dispatch::StateRegistry;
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
    return ok("create_inventory", {{"req", testing::new_request_with({
                                               {"item_name", "Desk lamp"},
                                               {"item_type", "IT equipment"},
                                               {"department_name", ""},
                                               {"generate_qr", qr},
                                           })}});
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
    return commands::build_zpl(rec, c, code_type);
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

// A print scheduler, or a network printer, on a loopback port that never answers and never reads
// (its receive buffer as small as the system allows). `take_connections` false: it never accepts
// either, and its accept queue is full, so that a connection attempt waits as for a host that is
// switched off.
class SilentScheduler {
 public:
  explicit SilentScheduler(bool take_connections) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    const int tiny = 1;  // accepted connections inherit it
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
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
          if (poll(&p, 1, 100) != 1) continue;
          held_.push_back(accept(listener_, nullptr, nullptr));
          std::int64_t none = 0;
          first_accept_.compare_exchange_strong(
              none, std::chrono::steady_clock::now().time_since_epoch().count());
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
  int port() const { return port_; }
  // When it took its first connection, if it took one.
  std::optional<std::chrono::steady_clock::time_point> first_accept() const {
    const std::int64_t at = first_accept_;
    if (at == 0) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> first_accept_{0};
  std::thread taker_;
  std::vector<int> held_;
};

// A print scheduler that answers every request with a reply that never ends: a status line and
// then one header, one byte every `interval`. `once`: it takes one connection and then no more.
class TricklingScheduler {
 public:
  TricklingScheduler(std::chrono::milliseconds interval, bool once)
      : interval_(interval), once_(once) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(addr.sin_port);
    sender_ = std::thread([this] { serve(); });
  }
  ~TricklingScheduler() {
    stop_ = true;
    sender_.join();
    for (const Peer& peer : peers_) close(peer.fd);
    if (listener_ >= 0) close(listener_);
  }
  std::string address() const { return fmt::format("127.0.0.1:{}", port_); }

 private:
  struct Peer {
    int fd;
    std::size_t sent = 0;
  };

  void serve() {
    static constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nX-Trickle: ";
    auto next = std::chrono::steady_clock::now() + interval_;
    while (!stop_) {
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      pollfd p{listener_, POLLIN, 0};
      if (listener_ >= 0 && poll(&p, 1, std::max<int>(0, static_cast<int>(wait.count()))) == 1) {
        peers_.push_back({accept(listener_, nullptr, nullptr)});
        if (once_) {
          close(listener_);  // later connections are refused
          listener_ = -1;
        }
        continue;
      }
      if (listener_ < 0) std::this_thread::sleep_until(next);
      for (Peer& peer : peers_) {
        const char byte = peer.sent < kHead.size() ? kHead[peer.sent] : 'x';
        if (send(peer.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++peer.sent;
      }
      next += interval_;
    }
  }

  const std::chrono::milliseconds interval_;
  const bool once_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread sender_;
  std::vector<Peer> peers_;
};

// A private print scheduler: cupsd in a folder of its own, listening only on a socket path
// there, with one raw queue "ZD421" whose device is a loopback listener that keeps what it is
// sent. running() is false where cupsd cannot be started.
class PrivateScheduler {
 public:
  explicit PrivateScheduler(const fs::path& dir) : dir_(dir) {
    sink_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(sink_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(sink_, 4) != 0 ||
        getsockname(sink_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    reader_ = std::thread([this] { keep_what_comes(); });
    if (!fs::exists("/usr/sbin/cupsd")) return;

    // The backend runs as another user, and cupsd checks the folders' owners and modes itself.
    for (const char* sub : {"", "spool", "cache", "state", "log", "tmp"}) {
      fs::create_directories(dir_ / sub);
      fs::permissions(dir_ / sub, fs::perms::all, fs::perm_options::replace);
    }
    fs::permissions(dir_.parent_path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::replace);
    std::ofstream(dir_ / "cupsd.conf") << fmt::format(
        "Listen {}\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
        "</Policy>\n",
        socket_path());
    std::ofstream(dir_ / "cups-files.conf") << fmt::format(
        "ServerRoot {0}\nRequestRoot {0}/spool\nTempDir {0}/tmp\nStateDir {0}/state\n"
        "CacheDir {0}/cache\nErrorLog {0}/log/error_log\nAccessLog {0}/log/access_log\n"
        "PageLog {0}/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n",
        dir_.string());
    std::ofstream(dir_ / "printers.conf") << fmt::format(
        "<Printer ZD421>\nInfo ZD421\nDeviceURI socket://127.0.0.1:{}\nState Idle\n"
        "Accepting Yes\nShared No\nJobSheets none none\nOpPolicy default\n"
        "ErrorPolicy abort-job\n</Printer>\n",
        ntohs(addr.sin_port));

    const std::string conf = (dir_ / "cupsd.conf").string();
    const std::string files = (dir_ / "cups-files.conf").string();
    std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    // Ready once its socket takes a connection.
    for (int i = 0; i < 100 && !running_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un where{};
      where.sun_family = AF_UNIX;
      std::snprintf(where.sun_path, sizeof where.sun_path, "%s", socket_path().c_str());
      running_ = connect(probe, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
      close(probe);
    }
  }
  ~PrivateScheduler() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    close(sink_);
  }

  bool running() const { return running_; }
  std::string socket_path() const { return (dir_ / "cups.sock").string(); }
  // What the printer has been sent, once at least `size` bytes came or `wait` has passed.
  std::string received(std::size_t size, std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    got_.wait_for(lock, wait, [&] { return received_.size() >= size; });
    return received_;
  }

 private:
  void keep_what_comes() {
    while (!stop_) {
      pollfd p{sink_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const int job = accept(sink_, nullptr, nullptr);
      char buf[4096];
      for (;;) {
        pollfd q{job, POLLIN, 0};
        if (poll(&q, 1, 100) != 1) {
          if (stop_) break;
          continue;
        }
        const ssize_t n = read(job, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
        got_.notify_all();
      }
      close(job);
    }
  }

  const fs::path dir_;
  pid_t pid_ = -1;
  bool running_ = false;
  int sink_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable got_;
  std::string received_;
};

// Between libcups and a scheduler at a socket path, on a loopback port: passes everything both
// ways until libcups has sent `marker`, and from then on nothing more of the scheduler's reaches
// libcups, as if it had stopped answering halfway.
class StallingProxy {
 public:
  StallingProxy(std::string scheduler_socket, std::string marker)
      : scheduler_(std::move(scheduler_socket)), marker_(std::move(marker)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        const int client = accept(listener_, nullptr, nullptr);
        pumps_.emplace_back([this, client] { pump(client); });
      }
    });
  }
  ~StallingProxy() {
    stop_ = true;
    acceptor_.join();
    for (auto& pump : pumps_) pump.join();
    close(listener_);
  }
  std::string address() const { return fmt::format("127.0.0.1:{}", port_); }

 private:
  void pump(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", scheduler_.c_str());
    if (connect(server, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) {
      std::string sent;  // what the client has said on this connection
      char buf[65536];
      while (!stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        if (p[0].revents != 0) {
          const ssize_t n = read(client, buf, sizeof buf);
          if (n <= 0) break;
          sent.append(buf, static_cast<std::size_t>(n));
          if (sent.find(marker_) != std::string::npos) stalled_ = true;
          if (write(server, buf, static_cast<std::size_t>(n)) != n) break;
        }
        if (p[1].revents != 0) {
          const ssize_t n = read(server, buf, sizeof buf);
          if (n <= 0) break;
          if (!stalled_ && write(client, buf, static_cast<std::size_t>(n)) != n) break;
        }
      }
    }
    close(server);
    close(client);
  }

  const std::string scheduler_;
  const std::string marker_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
};

// A run of a command, and how long it took.
struct TimedRun {
  ProcessResult result;
  std::chrono::milliseconds took{};
  std::chrono::steady_clock::time_point ended;
};

TEST_F(LabelCommands, PrinterListGivesUpOnASchedulerThatDoesNotAnswer) {
  // The window's thread waits for this list: it once waited for ever on a scheduler that took
  // the connection, and 30 s on one that took none. A few seconds, then the empty list.
  const auto list = [&](const std::string& server) {
    return testing::run_process({TOLVO_INVOKE_PATH, "list_printers", "{}"},
                                {{"CORVATILE_DATA_DIR", data().string()},
                                 {"XDG_DATA_HOME", (tmp.path() / "xdg").string()},
                                 {"CUPS_SERVER", server}},
                                {}, {.cwd = {}, .kill_after = std::chrono::seconds(20)});
  };
  for (bool take_connections : {true, false}) {
    SilentScheduler scheduler(take_connections);
    ProcessResult r = list(scheduler.address());
    EXPECT_FALSE(r.killed) << "takes connections: " << take_connections;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
  }
  // A reply a byte at a time, slower or faster than libcups ever pauses, does not stretch it;
  // nor does one that trickles on the connection libcups opens by itself once the deadline has
  // cut the first, which it never gives up (it waited a second more on a scheduler that says
  // nothing there).
  const struct {
    std::chrono::milliseconds interval;
    bool once;
  } trickles[] = {{std::chrono::milliseconds(500), true},
                  {std::chrono::milliseconds(10), true},
                  {std::chrono::milliseconds(10), false}};
  for (const auto& t : trickles) {
    TricklingScheduler scheduler(t.interval, t.once);
    ProcessResult r = list(scheduler.address());
    EXPECT_FALSE(r.killed) << "a byte every " << t.interval.count() << " ms, on "
                           << (t.once ? "one connection" : "every connection");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
  }
}

// The deadlines of printing. Each case waits for the limit it tests, the real one of
// platform/printers.h, and is killed well before the time the command once hung for.
class PrintDeadlines : public LabelCommands {
 protected:
  using ms = std::chrono::milliseconds;

  void SetUp() override { token_ = create(true)["qr_token"]; }

  // print_qr_label of the item against the scheduler at `cups_server`, with `before` in front of
  // the command line; killed if it runs longer than `guard`.
  TimedRun print(const json& printer_config, const std::string& cups_server, ms guard,
                 std::vector<std::string> before = {}) const {
    std::vector<std::string> argv = std::move(before);
    argv.insert(argv.end(), {TOLVO_INVOKE_PATH, "print_qr_label",
                             json{{"qrToken", token_}, {"config", printer_config}}.dump()});
    const auto started = std::chrono::steady_clock::now();
    TimedRun run;
    run.result = testing::run_process(argv,
                                      {{"CORVATILE_DATA_DIR", data().string()},
                                       {"XDG_DATA_HOME", (tmp.path() / "xdg").string()},
                                       {"CUPS_SERVER", cups_server}},
                                      {}, {.cwd = {}, .kill_after = guard});
    run.ended = std::chrono::steady_clock::now();
    run.took = std::chrono::duration_cast<ms>(run.ended - started);
    return run;
  }

  // The run failed with `want` and nothing else, within [limit, limit + slack) of its start, or
  // of `since` when given.
  static void expect_failure_at(
      const TimedRun& run, ms limit, const std::string& want,
      std::optional<std::chrono::steady_clock::time_point> since = std::nullopt) {
    const ms took = since ? std::chrono::duration_cast<ms>(run.ended - *since) : run.took;
    EXPECT_FALSE(run.result.killed) << "still waiting after " << run.took.count() << " ms";
    EXPECT_EQ(run.result.exit_status, 1) << run.result.out;
    EXPECT_EQ(run.result.err, want + "\n");
    EXPECT_GE(took, limit - ms(100)) << "gave up before its limit";
    EXPECT_LT(took, limit + kSlack) << "took " << took.count() << " ms";
  }

  static std::string whole_seconds(ms limit) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  }

  // The failure of a scheduler that did not answer during `step`.
  static std::string exchange_timed_out(const std::string& printer, const std::string& scheduler,
                                        const std::string& step) {
    return fmt::format(
        "Windows RAW 출력 실패\n프린터: {}\n프린트 서버({})가 {}초 안에 응답하지 않았습니다 "
        "({} 중 시간 초과)",
        printer, scheduler, whole_seconds(platform::kSchedulerExchangeTimeout), step);
  }

  // Process start-up, the database reads, and what libcups does after the deadline has cut a
  // reply short (at most its 1 s wait for a "100 Continue" on a connection it opens anew).
  static constexpr ms kSlack{7000};
  // How much longer than its limit a run may go on before it is killed as hung: past the slack,
  // and short of the 30 s that libcups's own connect and the test's name server once took.
  static constexpr ms kGuard{15000};
  std::string token_;
};

// A scheduler that takes the request and then stalls its answer, each in its own way; only the
// deadline of the whole exchange ends each of them.
struct StalledScheduler {
  const char* name;
  // Starts the scheduler: what keeps it running, and its address.
  std::function<std::pair<std::shared_ptr<void>, std::string>()> start;
};

void PrintTo(const StalledScheduler& scheduler, std::ostream* out) { *out << scheduler.name; }

template <class Scheduler, class... Args>
std::pair<std::shared_ptr<void>, std::string> start_scheduler(Args... args) {
  auto scheduler = std::make_shared<Scheduler>(args...);
  std::string address = scheduler->address();
  return {std::move(scheduler), std::move(address)};
}

class StalledSchedulers : public PrintDeadlines,
                          public ::testing::WithParamInterface<StalledScheduler> {};

TEST_P(StalledSchedulers, FailAtTheExchangeDeadline) {
  auto [scheduler, address] = GetParam().start();
  const auto run = print(config("ZD421"), address, platform::kSchedulerExchangeTimeout + kGuard);
  expect_failure_at(run, platform::kSchedulerExchangeTimeout,
                    exchange_timed_out("ZD421", address, "프린터 목록 확인"));
}

INSTANTIATE_TEST_SUITE_P(
    PrintDeadlines, StalledSchedulers,
    ::testing::Values(
        StalledScheduler{"TakesTheRequestAndNeverAnswers",
                         [] { return start_scheduler<SilentScheduler>(true); }},
        // An idle limit of a second or more would never run out. Slower than libcups's pauses,
        // so its own time-out question sees the deadline.
        StalledScheduler{"AnswersAByteEveryHalfSecond",
                         [] {
                           return start_scheduler<TricklingScheduler>(
                               std::chrono::milliseconds(500), false);
                         }},
        // libcups never stops to ask; the watchdog cuts the connection at the deadline.
        StalledScheduler{"TricklesFasterThanLibcupsEverPauses",
                         [] {
                           return start_scheduler<TricklingScheduler>(std::chrono::milliseconds(10),
                                                                      true);
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintDeadlines, InstalledPrinterGetsTheLabelAsARawJob) {
  // The whole way through a real scheduler, so that the limits take nothing from a print that
  // works: the list, and the label as it was built, byte for byte, at the printer.
  PrivateScheduler scheduler(tmp.path() / "cupsd");
  if (!scheduler.running()) GTEST_SKIP() << "no cupsd to run here";
  const std::string zpl =
      ok("get_label_zpl", {{"qrToken", token_}, {"config", config("ZD421")}}).get<std::string>();
  ProcessResult listed = testing::run_process({TOLVO_INVOKE_PATH, "list_printers", "{}"},
                                              {{"CORVATILE_DATA_DIR", data().string()},
                                               {"XDG_DATA_HOME", (tmp.path() / "xdg").string()},
                                               {"CUPS_SERVER", scheduler.socket_path()}});
  EXPECT_EQ(listed.out, "[\"ZD421\"]\n") << listed.err;
  const auto run = print(config("ZD421"), scheduler.socket_path(), kGuard);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "\"'ZD421' 으로 라벨 출력 완료 (1부)\"\n");
  EXPECT_EQ(scheduler.received(zpl.size(), ms(10000)), zpl);
}

TEST_F(PrintDeadlines, SchedulerThatStopsAnsweringOnceItHasTheJob) {
  PrivateScheduler scheduler(tmp.path() / "cupsd");
  if (!scheduler.running()) GTEST_SKIP() << "no cupsd to run here";
  StallingProxy proxy(scheduler.socket_path(), "job-name");  // only Create-Job names the job
  const auto run =
      print(config("ZD421"), proxy.address(), platform::kSchedulerExchangeTimeout + kGuard);
  expect_failure_at(run, platform::kSchedulerExchangeTimeout,
                    exchange_timed_out("ZD421", proxy.address(), "인쇄 작업 생성"));
}

TEST_F(PrintDeadlines, SchedulerThatStopsAnsweringOnceItHasTheLabel) {
  // libcups keeps the status of the last answer that came when none comes, here the job's
  // creation: without the deadline's own account, this read as a label printed.
  PrivateScheduler scheduler(tmp.path() / "cupsd");
  if (!scheduler.running()) GTEST_SKIP() << "no cupsd to run here";
  StallingProxy proxy(scheduler.socket_path(), "last-document");  // only Send-Document has it
  const auto run =
      print(config("ZD421"), proxy.address(), platform::kSchedulerExchangeTimeout + kGuard);
  expect_failure_at(run, platform::kSchedulerExchangeTimeout,
                    exchange_timed_out("ZD421", proxy.address(), "인쇄 결과 확인"));
}

TEST_F(PrintDeadlines, SchedulerThatNeverTakesTheConnection) {
  // libcups's own connect waited 30 s.
  SilentScheduler scheduler(/*take_connections=*/false);
  const auto run =
      print(config("ZD421"), scheduler.address(), platform::kSchedulerConnectTimeout + kGuard);
  expect_failure_at(
      run, platform::kSchedulerConnectTimeout,
      fmt::format("CUPS 연결 실패: 프린트 서버({})에 {}초 안에 연결하지 "
                  "못했습니다 (프린터: ZD421)",
                  scheduler.address(), whole_seconds(platform::kSchedulerConnectTimeout)));
}

TEST_F(PrintDeadlines, SchedulerNameThatNoNameServerAnswers) {
  // A name server that takes the question and never answers, on a loopback address of its own;
  // the command sees it as its only one through a private mount of /etc/resolv.conf, which asks
  // it for 30 s. The lookup used to run inside libcups's connect, without any limit.
  struct Fd {
    int fd;
    ~Fd() { close(fd); }
  } dns{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(53);
  inet_pton(AF_INET, "127.53.0.1", &addr.sin_addr);
  if (bind(dns.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    GTEST_SKIP() << "no name server port here: " << std::strerror(errno);
  }
  const std::string unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare) || testing::run_process({unshare, "-rm", "true"}).exit_status != 0) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  const fs::path resolv = tmp.path() / "resolv.conf";
  std::ofstream(resolv) << "nameserver 127.53.0.1\noptions timeout:30 attempts:1\n";

  const auto run =
      print(config("ZD421"), "printers.example.test", platform::kSchedulerLookupTimeout + kGuard,
            {unshare, "-rm", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
             resolv.string()});
  expect_failure_at(
      run, platform::kSchedulerLookupTimeout,
      fmt::format("CUPS 연결 실패: 프린트 서버 주소(printers.example.test:631)를 {}초 "
                  "안에 찾지 못했습니다 (프린터: ZD421)",
                  whole_seconds(platform::kSchedulerLookupTimeout)));
}

TEST_F(PrintDeadlines, NetworkPrinterThatNeverTakesTheConnection) {
  SilentScheduler printer(/*take_connections=*/false);
  const auto run = print(config("", "127.0.0.1", printer.port()), "/nonexistent/cupsd.sock",
                         platform::kPrinterConnectTimeout + kGuard);
  expect_failure_at(
      run, platform::kPrinterConnectTimeout,
      fmt::format("프린터 TCP 연결 실패 (127.0.0.1:{}): Connection timed out", printer.port()));
}

TEST_F(PrintDeadlines, NetworkPrinterThatNeverReads) {
  // A label larger than the socket buffers on the way can hold, so that the write has to wait
  // for a printer that reads nothing: twice the largest send buffer the system grows a socket
  // to, and more (a barcode label carries its asset code whole).
  std::size_t largest_send_buffer = 4 << 20;  // Linux's default
  if (std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem"); wmem) {
    std::size_t least = 0, initial = 0;
    wmem >> least >> initial >> largest_send_buffer;
  }
  ok("update_settings", {{"patch", {{"code_type", "barcode"}}}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data() / "inventory.db").string().c_str(), &db), SQLITE_OK);
  const std::string grow = fmt::format(
      "UPDATE inventory_item SET asset_code = replace(hex(zeroblob({})), '0', 'A') "
      "WHERE qr_token = '{}'",
      largest_send_buffer + (1 << 20), token_);
  ASSERT_EQ(sqlite3_exec(db, grow.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  SilentScheduler printer(/*take_connections=*/true);
  // Building a label this size takes a while (long under the sanitizers, longer on a busy
  // machine); the limit counts from the connection, which comes once the label is built, so the
  // guard only has to stop a run that never ends.
  const auto run = print(config("", "127.0.0.1", printer.port()), "/nonexistent/cupsd.sock",
                         platform::kPrinterSendTimeout + ms(180000));
  ASSERT_TRUE(printer.first_accept()) << "the printer was never reached: " << run.result.err;
  expect_failure_at(run, platform::kPrinterSendTimeout,
                    fmt::format("ZPL 전송 실패: 프린터가 {}초 안에 라벨을 다 받지 않았습니다 "
                                "(시간 초과)",
                                whole_seconds(platform::kPrinterSendTimeout)),
                    printer.first_accept());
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
    EXPECT_EQ(commands::label_cmd::is_document_printer(c.name), c.document) << c.name;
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
