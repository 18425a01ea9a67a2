// Installed printers through CUPS: the destination list and raw jobs. Each call opens its own
// connection to the scheduler, so calls on several threads share nothing.
#include <cups/cups.h>

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/printers.h"

namespace tolvo::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kJobTitle = "Corvatile Label";
constexpr int kSchedulerConnectMs = 30000;
// How often libcups asks whether to keep waiting for a reply that does not come; it asks after
// about twice this long without a byte.
constexpr double kReplyCheckSeconds = 0.25;

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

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

Http connect_scheduler(int connect_ms = kSchedulerConnectMs) {
  return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           connect_ms, nullptr));
}

// libcups's question whether to go on waiting for a reply: only until the deadline.
int wait_until_deadline(http_t*, void* deadline) {
  return Clock::now() < *static_cast<Clock::time_point*>(deadline) ? 1 : 0;
}

std::string raw_failure(std::string_view printer_name, std::string_view detail) {
  return fmt::format("Windows RAW 출력 실패\n프린터: {}\n{}", printer_name, detail);
}

std::string last_cups_error() { return to_valid_utf8(cupsLastErrorString()); }

}  // namespace

SendFailure send_via_installed_printer(std::string_view printer_name, std::string_view bytes) {
  Http http = connect_scheduler();
  if (!http) return fmt::format("CUPS 연결 실패: {}", last_cups_error());

  // The name only picks a destination from the list; it is never spliced into a request.
  Destinations dests(http.get());
  cups_dest_t* dest = nullptr;
  for (int i = 0; i < dests.size() && dest == nullptr; ++i) {
    if (display_name(dests[i]) == printer_name) dest = &dests[i];
  }
  if (dest == nullptr) {
    const bool listed = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    return raw_failure(printer_name,
                       listed ? "The printer or class does not exist." : last_cups_error());
  }

  DestInfo info(cupsCopyDestInfo(http.get(), dest));
  if (!info) return raw_failure(printer_name, last_cups_error());
  int job_id = 0;
  if (cupsCreateDestJob(http.get(), dest, info.get(), &job_id, kJobTitle, 0, nullptr) >
          IPP_STATUS_OK_EVENTS_COMPLETE ||
      job_id <= 0) {
    return raw_failure(printer_name, last_cups_error());
  }
  if (cupsStartDestDocument(http.get(), dest, info.get(), job_id, kJobTitle, CUPS_FORMAT_RAW, 0,
                            nullptr, 1) != HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(http.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    std::string detail = last_cups_error();
    // A job left without its document would sit in the queue for ever.
    cupsCancelDestJob(http.get(), dest, job_id);
    return raw_failure(printer_name, detail);
  }
  if (cupsFinishDestDocument(http.get(), dest, info.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return raw_failure(printer_name, last_cups_error());
  }
  return std::nullopt;
}

std::vector<std::string> list_installed_printers() {
  std::vector<std::string> names;
  Clock::time_point deadline = Clock::now() + kPrinterListTimeout;
  Http http = connect_scheduler(static_cast<int>(kPrinterListTimeout.count()));
  if (!http) return names;
  // Past the deadline every request still waiting is abandoned, and the list holds what came.
  httpSetTimeout(http.get(), kReplyCheckSeconds, wait_until_deadline, &deadline);
  Destinations dests(http.get());
  for (int i = 0; i < dests.size(); ++i) {
    std::string name = display_name(dests[i]);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace tolvo::platform
