// Label printer transports and the installed-printer list.
//
// send_via_tcp writes raw bytes to a network printer at an IP address (no name lookup). The
// installed printers are the CUPS destinations of the scheduler that libcups is pointed at
// (CUPS_SERVER or client.conf); a label goes to one as a raw job, so the queue passes the ZPL
// through untouched. A printer name from the page only selects one of the listed destinations;
// it never becomes part of a URI, a path or a command line.
//
// All functions block the calling thread and are safe to call from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::platform {

// Nothing on success, else the failure text the print command answers with.
using SendFailure = std::optional<std::string>;

// A printer that does not answer within this long is reported, so a worker never hangs on a
// printer that is switched off or an address that goes nowhere.
inline constexpr std::chrono::milliseconds kPrinterConnectTimeout{5000};

// Connects to "{host}:{port}", which must read as an IPv4 address or a bracketed IPv6 address
// and the port, within `connect_timeout`, and writes all of `bytes`. Nothing is read back.
SendFailure send_via_tcp(std::string_view host, std::uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds connect_timeout = kPrinterConnectTimeout);

// Sends `bytes` as one raw job titled "Corvatile Label" to the installed printer listed under
// `printer_name` exactly.
SendFailure send_via_installed_printer(std::string_view printer_name, std::string_view bytes);

// The printer list is asked for on the window's own thread, so a scheduler that takes no
// connection, or takes it and never answers, must not hold the window for long: the listing
// gives up after this long (and the requests it abandons then, a second or so more).
inline constexpr std::chrono::milliseconds kPrinterListTimeout{3000};

// The names of the installed printers ("queue" or "queue/instance"), trimmed, never empty, in
// the scheduler's order (sorted by name, ignoring case). Empty when the scheduler cannot be
// reached or does not answer within kPrinterListTimeout.
std::vector<std::string> list_installed_printers();

}  // namespace tolvo::platform
