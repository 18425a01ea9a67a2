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
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tolvo::platform {

// The sending functions fail with an Internal error whose text is the print command's answer.

// Limits of the network steps of printing. Each names what it protects against; together they
// keep a print's answer well within 30 s when a printer or the print scheduler is switched off,
// goes quiet, or answers a byte now and then (printers_cups.cpp says what stays libcups's own).
// Tests wait for these very values.

// Connecting to a network printer: a printer that is switched off, or an address that goes
// nowhere, is reported after this long.
inline constexpr std::chrono::milliseconds kPrinterConnectTimeout{5000};

// Writing a label to a network printer that took the connection: one that reads nothing (its
// buffer full, or hung) would hold the write for ever. A deadline for the whole label, counted
// from the first byte, so a printer that reads a little now and then cannot stretch it.
inline constexpr std::chrono::milliseconds kPrinterSendTimeout{10000};

// Finding the print scheduler's address when CUPS_SERVER (or client.conf) names a host: a name
// server that does not answer. A scheduler at a socket path needs no lookup.
inline constexpr std::chrono::milliseconds kSchedulerLookupTimeout{5000};

// Connecting to the print scheduler: one that is down behind a host that drops packets, or that
// takes no more connections.
inline constexpr std::chrono::milliseconds kSchedulerConnectTimeout{5000};

// Everything said with the scheduler once connected, for one label: the printer list, the
// printer's details, the job, the label itself and the scheduler's answer. A deadline, not an
// idle limit: a scheduler that takes the request and never answers, or answers a byte now and
// then, is given up after this long in all.
inline constexpr std::chrono::milliseconds kSchedulerExchangeTimeout{10000};

static_assert(kPrinterConnectTimeout + kPrinterSendTimeout < std::chrono::seconds(25) &&
                  kSchedulerLookupTimeout + kSchedulerConnectTimeout + kSchedulerExchangeTimeout <
                      std::chrono::seconds(25),
              "a print answers within 30 s, with room for the rest of the command");

// Connects to "{host}:{port}", which must read as an IPv4 address or a bracketed IPv6 address
// and the port, within `connect_timeout`, and writes all of `bytes` within `send_timeout`.
// Nothing is read back.
Status send_via_tcp(std::string_view host, std::uint16_t port, std::string_view bytes,
                    std::chrono::milliseconds connect_timeout = kPrinterConnectTimeout,
                    std::chrono::milliseconds send_timeout = kPrinterSendTimeout);

// Sends `bytes` as one raw job titled "Corvatile Label" to the installed printer listed under
// `printer_name` exactly, within the scheduler limits above.
Status send_via_installed_printer(std::string_view printer_name, std::string_view bytes);

// The printer list is asked for on the window's own thread, so a scheduler whose name does not
// resolve, that takes no connection, or takes it and never answers (or answers a byte now and
// then), must not hold the window for long: the lookup, the connection and the answer all
// together get this long, and the caller has its answer by then, whatever libcups still does.
inline constexpr std::chrono::milliseconds kPrinterListTimeout{3000};

// The names of the installed printers ("queue" or "queue/instance"), trimmed, never empty, in
// the scheduler's order (sorted by name, ignoring case). Empty when the scheduler cannot be
// reached or does not answer within kPrinterListTimeout. The asking runs on a thread of its own,
// which is left to end by itself when the time is up.
std::vector<std::string> list_installed_printers();

}  // namespace tolvo::platform
