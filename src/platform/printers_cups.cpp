// Installed printers through CUPS: the destination list and raw jobs. Each call opens its own
// connection to the scheduler, so calls on several threads share nothing.
//
// libcups waits on the network without an end of its own in several places: the host-name
// lookup inside httpConnect2, and any read or write of a scheduler that takes a request and
// then goes quiet. Its timeout callback is asked only after a pause with no byte at all, so a
// scheduler that sends a byte now and then would never be given up. So every conversation here
// goes through a SchedulerLink: the name is looked up on a thread of its own that we stop
// waiting for, the connection is made within a limit, and then one deadline covers the whole
// exchange, kept twice over: the callback refuses to wait on once it has passed, and a watchdog
// cuts the connection when it comes, which ends whatever read or write libcups is in.
//
// What stays libcups's own once the deadline has passed: a call of several requests (the printer
// list is two) opens a new connection by itself when one is cut, within its fixed 30 s connect
// limit, and waits up to 1 s on it for a "100 Continue"; the callback sees that connection at its
// first pause and has it cut too (a reply on it that never pauses would go on). cupsCopyDestInfo
// also sleeps between retries while the scheduler answers that it is busy. For a scheduler that
// has gone quiet this adds a second or so to a print; only one that keeps saying "busy", or
// streams without a pause, takes longer. The printer list does not wait for it: it is asked for
// on a thread of its own, whose answer is given up at the deadline.
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib/deadline_call.h"
#include "lib/mutex.h"
#include "lib/text.h"
#include "lib/thread_annotations.h"
#include "lib/utf8.h"
#include "platform/printers.h"

namespace tolvo::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kJobTitle = "Corvatile Label";
// How long libcups waits without a byte before it asks whether to go on waiting (the socket's
// own send and receive time-outs are set to it too). Short, so that the question comes even
// between the bytes of a reply that trickles in, on any connection libcups opens.
constexpr double kIdleCheckSeconds = 0.05;

std::string last_cups_error() {
  const char* text = cupsLastErrorString();
  return to_valid_utf8(text == nullptr ? "" : text);
}

long long whole_seconds(milliseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct AddrListFree {
  void operator()(http_addrlist_t* list) const { httpAddrFreeList(list); }
};
using AddrList = std::unique_ptr<http_addrlist_t, AddrListFree>;

struct DestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

// The scheduler's destinations, freed with the object.
class Destinations {
 public:
  explicit Destinations(http_t* http) : count_(cupsGetDests2(http, &dests_)) {}
  ~Destinations() { cupsFreeDests(count_, dests_); }
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;

  int size() const { return count_; }
  cups_dest_t& operator[](int i) const { return dests_[i]; }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_;
};

// How a destination is listed: its queue name, and "/instance" for an instance.
std::string display_name(const cups_dest_t& dest) {
  std::string name = dest.name == nullptr ? "" : dest.name;
  if (dest.instance != nullptr && *dest.instance != '\0') name += fmt::format("/{}", dest.instance);
  return text::trimmed(to_valid_utf8(name));
}

// A scheduler that asks for a password gets none: nobody can answer a prompt here, and libcups's
// own prompt would wait on the terminal for ever. Per thread, as libcups keeps it.
class NoPasswordPrompt {
 public:
  NoPasswordPrompt() { cupsSetPasswordCB2(no_password, nullptr); }
  ~NoPasswordPrompt() { cupsSetPasswordCB2(nullptr, nullptr); }  // libcups's default again
  NoPasswordPrompt(const NoPasswordPrompt&) = delete;
  NoPasswordPrompt& operator=(const NoPasswordPrompt&) = delete;

 private:
  static const char* no_password(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
  }
};

// The scheduler libcups is pointed at (CUPS_SERVER, client.conf): a host or a socket path.
struct SchedulerAddress {
  std::string host;
  int port = 0;
  bool is_socket_path() const { return host.starts_with('/'); }
  // How failure texts name it.
  std::string shown() const {
    return to_valid_utf8(is_socket_path() ? host : fmt::format("{}:{}", host, port));
  }
};

SchedulerAddress configured_scheduler() {
  SchedulerAddress address;
  const char* host = cupsServer();  // reads CUPS_SERVER and client.conf, and sets ippPort()
  address.host = host == nullptr ? "" : host;
  address.port = ippPort();
  return address;
}

enum class OpenFailure { kNone, kLookupTimedOut, kConnectTimedOut, kFailed };

// One connection to the scheduler, whose every read and write ends by the deadline in force.
// All but the watchdog run on the thread that made the object.
class SchedulerLink {
 public:
  explicit SchedulerLink(SchedulerAddress address) : address_(std::move(address)) {}
  ~SchedulerLink() {
    if (watchdog_.joinable()) {
      {
        MutexLock lock(mutex_);
        stopping_ = true;
      }
      changed_.notify_all();
      watchdog_.join();
    }
    http_.reset();
    if (watched_fd_ >= 0) ::close(watched_fd_);
  }
  SchedulerLink(const SchedulerLink&) = delete;
  SchedulerLink& operator=(const SchedulerLink&) = delete;

  // Looks the scheduler up within `lookup_limit` and connects within `connect_limit` after that,
  // neither past `overall`. On a failure `detail` holds libcups's text.
  OpenFailure open(milliseconds lookup_limit, milliseconds connect_limit, Clock::time_point overall,
                   std::string& detail) {
    AddrList addresses;
    if (const OpenFailure failed =
            look_up(std::min(Clock::now() + lookup_limit, overall), addresses, detail);
        failed != OpenFailure::kNone) {
      return failed;
    }

    const Clock::time_point connect_deadline = std::min(Clock::now() + connect_limit, overall);
    // The address is given, so this looks nothing up, and msec 0 makes it connect nothing yet:
    // the callback is in place before the first byte (a TLS handshake included).
    http_.reset(httpConnect2(address_.host.c_str(), address_.port, addresses.get(), AF_UNSPEC,
                             cupsEncryption(), 1, 0, nullptr));
    if (!http_) {
      detail = last_cups_error();
      return OpenFailure::kFailed;
    }
    {
      MutexLock lock(mutex_);  // no watchdog yet, but the deadline is its to read from now on
      deadline_ = connect_deadline;
    }
    try {
      watchdog_ = std::thread([this] { watch(); });
    } catch (const std::system_error& e) {
      detail = e.what();
      return OpenFailure::kFailed;
    }
    httpSetTimeout(http_.get(), kIdleCheckSeconds, keep_waiting, this);
    const int failed = httpReconnect2(http_.get(), milliseconds_until(connect_deadline), nullptr);
    follow_socket();
    if (failed != 0 || expired()) {
      detail = last_cups_error();
      return expired() || Clock::now() >= connect_deadline ? OpenFailure::kConnectTimedOut
                                                           : OpenFailure::kFailed;
    }
    return OpenFailure::kNone;
  }

  // From now on the exchange ends `limit` from now, and not past `overall`.
  void limit_exchange(milliseconds limit, Clock::time_point overall = Clock::time_point::max()) {
    {
      MutexLock lock(mutex_);
      deadline_ = std::min(Clock::now() + limit, overall);
    }
    changed_.notify_all();
  }

  // Before each step: false once the deadline has passed, so that nothing more is begun. Also
  // points the watchdog at the socket of a connection libcups has opened anew meanwhile.
  bool ready() {
    follow_socket();
    return !expired();
  }

  // True once the deadline in force has passed: nothing more is to be said on this connection.
  bool expired() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return shut_ || Clock::now() >= deadline_;
  }

  http_t* get() const { return http_.get(); }
  std::string shown() const { return address_.shown(); }

 private:
  OpenFailure look_up(Clock::time_point deadline, AddrList& out, std::string& detail) {
    const std::string service = std::to_string(address_.port);
    if (address_.is_socket_path()) {  // nothing to look up
      out.reset(httpAddrGetList(address_.host.c_str(), AF_UNSPEC, service.c_str()));
      if (!out) detail = last_cups_error();
      return out ? OpenFailure::kNone : OpenFailure::kFailed;
    }
    // getaddrinfo cannot be interrupted: the lookup runs on a thread of its own that frees what
    // it finds once we have stopped waiting, and ends as soon as the system's resolver gives up.
    struct Found {
      AddrList addresses;
      std::string error;
    };
    auto found = call_with_deadline<Found>(deadline, [host = address_.host, service] {
      Found f;
      f.addresses.reset(httpAddrGetList(host.c_str(), AF_UNSPEC, service.c_str()));
      // libcups keeps its error text per thread: take it along.
      if (!f.addresses) f.error = last_cups_error();
      return f;
    });
    if (!found.ok()) {
      detail = found.error().detail();
      return OpenFailure::kFailed;
    }
    if (!found.value()) return OpenFailure::kLookupTimedOut;
    if (!found.value()->addresses) {
      detail = found.value()->error;
      return OpenFailure::kFailed;
    }
    out = std::move(found.value()->addresses);
    return OpenFailure::kNone;
  }

  static int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, 24LL * 3600 * 1000));
  }

  // libcups's question, after a pause with no byte, whether to go on waiting.
  static int keep_waiting(http_t*, void* self) {
    auto* link = static_cast<SchedulerLink*>(self);
    link->follow_socket();  // libcups may have connected again since
    return link->expired() ? 0 : 1;
  }

  // Keeps our own descriptor of the socket libcups is using, for the watchdog to cut. Ours,
  // so that the number cannot meanwhile be closed by libcups and given to some other file; and a
  // socket libcups has swapped for a new one is followed here, on the connection's own thread.
  void follow_socket() EXCLUDES(mutex_) {
    const int fd = httpGetFd(http_.get());
    struct stat seen {};
    if (fd < 0 || ::fstat(fd, &seen) != 0) return;
    MutexLock lock(mutex_);
    if (watched_fd_ >= 0 && seen.st_dev == watched_dev_ && seen.st_ino == watched_ino_) return;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    if (watched_fd_ >= 0) ::close(watched_fd_);
    watched_fd_ = copy;
    watched_dev_ = seen.st_dev;
    watched_ino_ = seen.st_ino;
    if (shut_) cut(watched_fd_);
  }

  // Ends the connection under whatever libcups is doing with it. A shutdown alone does not
  // stop a TCP peer that keeps sending (Linux still queues what comes, and reads return it), so
  // a TCP connection is dissolved as well, which resets it and throws its queue away; a socket
  // path's peer can send nothing after the shutdown.
  static void cut(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    ::connect(fd, &none, sizeof none);
  }

  // The watchdog: at the deadline in force, cut the connection. A read or write then fails at
  // once, however the scheduler trickles.
  void watch() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (!stopping_) {
      if (Clock::now() < deadline_) {
        changed_.wait_until(mutex_, deadline_);
        continue;
      }
      shut_ = true;
      if (watched_fd_ >= 0) cut(watched_fd_);
      while (!stopping_) changed_.wait(mutex_);
    }
  }

  const SchedulerAddress address_;
  Http http_;
  std::thread watchdog_;
  Mutex mutex_;      // shared with the watchdog
  CondVar changed_;  // the deadline moved, or the link is going
  Clock::time_point deadline_ GUARDED_BY(mutex_) = Clock::time_point::max();
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool shut_ GUARDED_BY(mutex_) = false;
  int watched_fd_ GUARDED_BY(mutex_) = -1;
  dev_t watched_dev_ GUARDED_BY(mutex_) = 0;
  ino_t watched_ino_ GUARDED_BY(mutex_) = 0;
};

// Why a request got no IPP answer: the connection's error, else its HTTP status.
std::string unanswered(http_t* http) {
  if (const int error = httpError(http); error != 0) return std::generic_category().message(error);
  const http_status_t status = httpGetStatus(http);
  return status >= HTTP_STATUS_MULTIPLE_CHOICES ? to_valid_utf8(httpStatus(status))
                                                : last_cups_error();
}

AppError raw_failure(std::string_view printer_name, std::string_view detail) {
  return AppError::internal(
      fmt::format("Windows RAW 출력 실패\n프린터: {}\n{}", printer_name, detail));
}

// The failure text of a connection that could not be opened.
std::string open_failure_text(OpenFailure failure, const SchedulerLink& link,
                              std::string_view printer_name, const std::string& detail) {
  switch (failure) {
    case OpenFailure::kLookupTimedOut:
      return fmt::format(
          "CUPS 연결 실패: 프린트 서버 주소({})를 {}초 안에 찾지 못했습니다 (프린터: {})",
          link.shown(), whole_seconds(kSchedulerLookupTimeout), printer_name);
    case OpenFailure::kConnectTimedOut:
      return fmt::format(
          "CUPS 연결 실패: 프린트 서버({})에 {}초 안에 연결하지 못했습니다 (프린터: {})",
          link.shown(), whole_seconds(kSchedulerConnectTimeout), printer_name);
    default:
      return fmt::format("CUPS 연결 실패: {}", detail);
  }
}

}  // namespace

Status send_via_installed_printer(std::string_view printer_name, std::string_view bytes) {
  NoPasswordPrompt no_prompt;
  SchedulerLink link(configured_scheduler());
  std::string detail;
  if (const OpenFailure failed = link.open(kSchedulerLookupTimeout, kSchedulerConnectTimeout,
                                           Clock::time_point::max(), detail);
      failed != OpenFailure::kNone) {
    return AppError::internal(open_failure_text(failed, link, printer_name, detail));
  }
  link.limit_exchange(kSchedulerExchangeTimeout);
  // What the deadline cut short, by the step it cut.
  const auto timed_out = [&](std::string_view step) {
    return raw_failure(
        printer_name,
        fmt::format("프린트 서버({})가 {}초 안에 응답하지 않았습니다 ({} 중 시간 초과)",
                    link.shown(), whole_seconds(kSchedulerExchangeTimeout), step));
  };

  // The name only picks a destination from the list; it is never spliced into a request.
  Destinations dests(link.get());
  cups_dest_t* dest = nullptr;
  for (int i = 0; i < dests.size() && dest == nullptr; ++i) {
    if (display_name(dests[i]) == printer_name) dest = &dests[i];
  }
  if (dest == nullptr) {
    if (link.expired()) return timed_out("프린터 목록 확인");
    const bool listed = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    return raw_failure(printer_name,
                       listed ? "The printer or class does not exist." : last_cups_error());
  }

  if (!link.ready()) return timed_out("프린터 정보 확인");
  DestInfo info(cupsCopyDestInfo(link.get(), dest));
  if (!info) {
    return link.expired() ? timed_out("프린터 정보 확인")
                          : raw_failure(printer_name, last_cups_error());
  }
  if (!link.ready()) return timed_out("인쇄 작업 생성");
  int job_id = 0;
  if (cupsCreateDestJob(link.get(), dest, info.get(), &job_id, kJobTitle, 0, nullptr) >
          IPP_STATUS_OK_EVENTS_COMPLETE ||
      job_id <= 0) {
    return link.expired() ? timed_out("인쇄 작업 생성")
                          : raw_failure(printer_name, last_cups_error());
  }
  // A job cut off by the deadline keeps no document; the scheduler can no longer be told to
  // cancel it, and drops it itself after its MultipleOperationTimeout.
  if (!link.ready()) return timed_out("라벨 전송");
  if (cupsStartDestDocument(link.get(), dest, info.get(), job_id, kJobTitle, CUPS_FORMAT_RAW, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(link.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    if (link.expired()) return timed_out("라벨 전송");
    std::string failure = last_cups_error();
    // A job left without its document would sit in the queue for ever.
    if (link.ready()) cupsCancelDestJob(link.get(), dest, job_id);
    return raw_failure(printer_name, failure);
  }
  if (!link.ready()) return timed_out("인쇄 결과 확인");
  const ipp_status_t finished = cupsFinishDestDocument(link.get(), dest, info.get());
  // When no answer comes at all, libcups leaves the status of the last answer that did come (the
  // job's creation, a success); only the connection's own status tells.
  if (httpGetStatus(link.get()) != HTTP_STATUS_OK) {
    return link.expired() ? timed_out("인쇄 결과 확인")
                          : raw_failure(printer_name, unanswered(link.get()));
  }
  if (finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return link.expired() ? timed_out("인쇄 결과 확인")
                          : raw_failure(printer_name, last_cups_error());
  }
  return ok_status();
}

namespace {

// The list from the scheduler, ended by `deadline` as far as our own connection goes.
std::vector<std::string> ask_for_printers(Clock::time_point deadline) {
  NoPasswordPrompt no_prompt;  // per thread, as libcups keeps it
  std::vector<std::string> names;
  SchedulerLink link(configured_scheduler());
  std::string detail;
  if (link.open(kPrinterListTimeout, kPrinterListTimeout, deadline, detail) != OpenFailure::kNone) {
    return names;
  }
  // Past the deadline every request still waiting is abandoned, and the list holds what came.
  link.limit_exchange(kPrinterListTimeout, deadline);
  Destinations dests(link.get());
  for (int i = 0; i < dests.size(); ++i) {
    std::string name = display_name(dests[i]);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::vector<std::string> list_installed_printers() {
  // The list is two requests: once the deadline has cut our connection, libcups opens a new one
  // by itself for what it still has to ask and waits a second or more on it (what stays its own,
  // above). So the asking runs on a thread of its own, which we stop waiting for at the deadline;
  // it ends by itself once libcups gives up.
  const Clock::time_point deadline = Clock::now() + kPrinterListTimeout;
  auto names = call_with_deadline<std::vector<std::string>>(
      deadline, [deadline] { return ask_for_printers(deadline); });
  if (!names.ok() || !names.value()) return {};
  return std::move(*names.value());
}

}  // namespace tolvo::platform
