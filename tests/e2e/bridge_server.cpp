// tolvo-e2e-bridge: the test bridge. A loopback HTTP server that serves the program's own page
// from the compiled-in asset table and forwards POST /__invoke to the same router and dispatcher
// the window uses, so that the page runs unchanged in a browser driven by the end-to-end tests.
// File dialogs answer from a queue of canned answers that the test sets.
//
// Test-only: it listens on 127.0.0.1 at a random port, and every request must carry the secret
// token it prints at start ({"port":N,"token":"..."} on the first line of standard output) in the
// header x-tolvo-token. It stops when its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/startup.h"
#include "context/app_context.h"
#include "dispatch/dispatcher.h"
#include "json/node.h"
#include "json/writer.h"
#include "platform/bridge_script.h"
#include "platform/invoke_router.h"
#include "platform/page_scheme.h"

namespace tolvo::e2e {
namespace {

using platform::DialogOptions;

// Caps both the bytes buffered for one request and its Content-Length; a request past either limit
// is dropped with no reply.
constexpr std::size_t kMaxRequestBytes = 64 * 1024 * 1024;
// The limit applies to each wait for more bytes, not to the whole request.
constexpr int kReadTimeoutMs = 30000;

// ordered_json keeps the key order multiple, filters, defaultPath, so each recorded call prints
// the same way; a missing default path is written as null rather than left out.
std::string dialog_options_json(const DialogOptions& o) {
  nlohmann::ordered_json j;
  j["multiple"] = o.multiple;
  j["filters"] = nlohmann::ordered_json::array();
  for (const auto& f : o.filters)
    j["filters"].push_back({{"name", f.name}, {"extensions", f.extensions}});
  if (o.default_path) {
    j["defaultPath"] = *o.default_path;
  } else {
    j["defaultPath"] = nullptr;
  }
  return j.dump();
}

// Dialogs answer from queues the test fills; an empty queue answers null, as a cancel does.
class CannedFacilities : public platform::HostFacilities {
 public:
  void open_file(const DialogOptions& o, dispatch::Responder r) override {
    answer("dialog:open", o, r);
  }
  void save_file(const DialogOptions& o, dispatch::Responder r) override {
    answer("dialog:save", o, r);
  }
  void message(const platform::MessageOptions& o, dispatch::Responder r) override {
    record(nlohmann::ordered_json{{"cmd", "dialog:message"}, {"message", o.message}});
    r(dispatch::CommandReply::success("null"));
  }
  Status open_url(const std::string& url) override {
    record(nlohmann::ordered_json{{"cmd", "opener:open_url"}, {"url", url}});
    return ok_status();
  }
  Status reveal_item(const std::string& path) override {
    record(nlohmann::ordered_json{{"cmd", "opener:reveal_item_in_dir"}, {"path", path}});
    return ok_status();
  }

  // {"open": [answers...], "save": [answers...]}: each answer a JSON value (a path, or null).
  Status set_answers(const std::string& body) {
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      return AppError::validation("the answers are not a JSON object");
    }
    // dump() recurses: bound the nesting first, as the command arguments are.
    if (!json::Node::from_dom(j)) {
      return AppError::validation(std::string(json::kNestingLimitMessage));
    }
    std::lock_guard lock(mu_);
    // Each queue is cleared whether or not its key is given, so a POST replaces both queues and an
    // omitted kind answers null from then on. A non-list `save` returns after `open` is already
    // replaced and `save` cleared, with calls_ left as it was.
    for (const char* kind : {"open", "save"}) {
      auto& queue = std::string(kind) == "open" ? open_ : save_;
      queue.clear();
      if (!j.contains(kind)) continue;
      if (!j[kind].is_array()) return AppError::validation(fmt::format("`{}` is not a list", kind));
      // Answers are kept as JSON text because the reply is sent as JSON text: ["/tmp/a.csv", null]
      // queues "\"/tmp/a.csv\"" then "null".
      for (const auto& a : j[kind]) queue.push_back(a.dump());
    }
    // Only a successful setup clears the record, so a later GET lists just the calls made after
    // it.
    calls_.clear();
    return ok_status();
  }

  std::string calls() {
    std::lock_guard lock(mu_);
    return calls_.dump();
  }

 private:
  // Records the call with its options parsed back into JSON, then takes the oldest queued answer,
  // first in first out.
  void answer(const char* cmd, const DialogOptions& o, const dispatch::Responder& r) {
    std::string value = "null";
    {
      std::lock_guard lock(mu_);
      calls_.push_back(nlohmann::ordered_json{
          {"cmd", cmd}, {"options", nlohmann::ordered_json::parse(dialog_options_json(o))}});
      // Any command other than dialog:open draws from the save queue.
      auto& queue = std::string(cmd) == "dialog:open" ? open_ : save_;
      if (!queue.empty()) {
        value = queue.front();
        queue.pop_front();
      }
    }
    // The responder runs after the lock is released, so a responder that calls back into these
    // facilities does not block on mu_.
    r(dispatch::CommandReply::success(value));
  }
  void record(nlohmann::ordered_json call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }

  // Guards both queues and calls_, since each connection is handled on its own thread.
  std::mutex mu_;
  std::deque<std::string> open_, save_;
  nlohmann::ordered_json calls_ = nlohmann::ordered_json::array();
};

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  // Linear search that returns the first match; `name` must be lower case to match the stored
  // names.
  const std::string* header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return &v;
    }
    return nullptr;
  }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips only spaces and tabs; an all-blank value becomes empty.
std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Parses the request line and headers of `head` (without the blank line that ends it).
std::optional<Request> parse_head(std::string_view head) {
  Request req;
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  // The second space is looked for only after a first one: "GET /a HTTP/1.1" gives method GET and
  // target /a, while a line with fewer than two spaces is rejected.
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  req.method = std::string(request_line.substr(0, sp1));
  req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  // Walks the lines after the request line; lines without a colon are skipped, and repeated
  // headers stay in order, so header() sees the first.
  while (line_end != std::string_view::npos) {
    // Skips the CRLF that ended the previous line.
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(
        start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      req.headers.emplace_back(lower(std::string(line.substr(0, colon))),
                               trim(line.substr(colon + 1)));
    }
  }
  return req;
}

// Reads one request; none when the peer sent something that is not one, or too slowly.
std::optional<Request> read_request(int fd) {
  std::string data;
  char buf[16384];
  std::optional<Request> req;
  std::size_t body_start = 0;
  std::size_t body_len = 0;
  // Keeps reading until the head is parsed and every body byte it announced has arrived.
  while (!req || data.size() < body_start + body_len) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or poll error drops the connection.
    if (poll(&p, 1, kReadTimeoutMs) <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed before a full request arrived.
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxRequestBytes) return std::nullopt;
    // Once the head is parsed only the body length matters.
    if (req) continue;
    std::size_t head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    req = parse_head(std::string_view(data).substr(0, head_end));
    if (!req) return std::nullopt;
    body_start = head_end + 4;
    // Without Content-Length body_len stays 0, so the body is empty.
    if (const std::string* length = req->header("content-length")) {
      // from_chars takes no sign, and the end check rejects trailing text, so "12abc" fails.
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), body_len);
      if (ec != std::errc() || end != length->data() + length->size() ||
          body_len > kMaxRequestBytes) {
        return std::nullopt;
      }
    }
  }
  // Bytes past the announced length are discarded.
  req->body = data.substr(body_start, body_len);
  return req;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE, which would end the
    // process; a failed send just stops writing.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Every reply says Connection: close, matching one request per connection in handle().
void respond(int fd, int status, std::string_view reason, std::string_view type,
             std::string_view body) {
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n",
      status, reason, type, body.size());
  send_all(fd, head);
  send_all(fd, body);
}

class Server {
 public:
  // facilities_ is declared before router_, so it exists when the router is given a reference to
  // it.
  Server(const context::AppContext& ctx, dispatch::Dispatcher& dispatcher, std::string token)
      : ctx_(ctx), router_(ctx.access, dispatcher, facilities_), token_(std::move(token)) {}

  int listen_loopback() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back.
    addr.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 64) != 0) {
      return -1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Kept for the Host and Origin checks.
    origin_ = fmt::format("http://127.0.0.1:{}", port_);
    return port_;
  }

  // Serves until standard input closes.
  void serve() {
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      // A failed poll, such as one cut short by a signal, is retried.
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) {
        char c;
        // Any activity on stdin triggers a one-byte read; end of file or an error stops serving,
        // and bytes read are ignored.
        if (::read(STDIN_FILENO, &c, 1) <= 0) return;
      }
      if ((fds[0].revents & POLLIN) == 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The thread captures `this`, so the server must outlive it; main ends with _Exit instead of
      // returning.
      std::thread([this, client] {
        handle(client);
        ::close(client);
      }).detach();
    }
  }

 private:
  bool authorized(const Request& req) const {
    const std::string* token = req.header("x-tolvo-token");
    const std::string* host = req.header("host");
    // The Host check keeps a page of another name that resolves to this address out.
    return token != nullptr && token->size() == token_.size() &&
           CRYPTO_memcmp(token->data(), token_.data(), token_.size()) == 0 && host != nullptr &&
           *host == origin_.substr(7);
  }

  void handle(int fd) {
    auto req = read_request(fd);
    if (!req) return;
    if (!authorized(*req)) {
      respond(fd, 403, "Forbidden", "text/plain", "forbidden");
      return;
    }
    // Query and fragment are cut for routing only; serve_page still gets the full target.
    std::string path = req->target.substr(0, req->target.find_first_of("?#"));
    if (req->method == "POST" && path == platform::kInvokePath) {
      const std::string* origin = req->header("origin");
      // Only an Origin exactly equal to this server's own counts as local; a missing header is
      // treated as remote and labelled "(none)".
      bool own = origin != nullptr && *origin == origin_;
      context::CallSource source{ctx_.window.label,
                                 own ? context::OriginKind::Local : context::OriginKind::Remote,
                                 origin != nullptr ? *origin : "(none)"};
      // The connection's thread blocks on the future until the router's reply callback supplies
      // the text.
      std::promise<std::string> answered;
      auto answer = answered.get_future();
      router_.handle_message(source, req->body, [&answered](std::string text) {
        answered.set_value(std::move(text));
      });
      respond(fd, 200, "OK", "application/json", answer.get());
      return;
    }
    // Any method other than POST reads back the recorded calls.
    if (path == "/__test/dialogs") {
      if (req->method == "POST") {
        if (auto set = facilities_.set_answers(req->body); !set) {
          respond(fd, 400, "Bad Request", "text/plain", set.error().display());
        } else {
          respond(fd, 200, "OK", "application/json", "null");
        }
      } else {
        respond(fd, 200, "OK", "application/json", facilities_.calls());
      }
      return;
    }
    if (req->method == "GET" && path == "/__bridge.js") {
      respond(fd, 200, "OK", "text/javascript", platform::bridge_script());
      return;
    }
    // Every remaining path is served only for GET.
    if (req->method != "GET") {
      respond(fd, 405, "Method Not Allowed", "text/plain", "method not allowed");
      return;
    }
    auto file = platform::serve_page(ctx_.assets, req->target);
    if (!file) {
      respond(fd, 404, "Not Found", "text/plain", "");
      return;
    }
    respond(fd, 200, "OK", file->content_type, file->bytes);
  }

  const context::AppContext& ctx_;
  CannedFacilities facilities_;
  platform::InvokeRouter router_;
  std::string token_;
  int fd_ = -1;
  int port_ = 0;
  std::string origin_;
};

std::string new_token() {
  unsigned char bytes[16];
  // Sixteen random bytes become 32 hex characters; without randomness there is no token, so
  // startup stops.
  if (RAND_bytes(bytes, sizeof bytes) != 1) app::exit_fatal("no random bytes for the token");
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace
}  // namespace tolvo::e2e

int main() {
  using namespace tolvo;
  context::AppContext ctx = context::build_application_context(context::build_page_assets());
  dispatch::StateRegistry states;
  if (auto ready = app::setup(states); !ready) app::exit_fatal(ready.error().display());
  TaskPool tasks;
  dispatch::Dispatcher dispatcher(tasks, states, app::all_commands());
  std::string token = e2e::new_token();
  e2e::Server server(ctx, dispatcher, token);
  int port = server.listen_loopback();
  if (port < 0) app::exit_fatal("tolvo-e2e-bridge: cannot listen on 127.0.0.1");
  // The port and token go out as one JSON line before serving, flushed because stdout may be a
  // pipe the test is reading.
  std::printf("{\"port\":%d,\"token\":\"%s\"}\n", port, token.c_str());
  std::fflush(stdout);
  server.serve();
  // _Exit does not flush stdio buffers, so anything still buffered is written here first.
  std::fflush(stdout);
  std::_Exit(0);  // detached connection threads may still be running
}
