// The script that every page of the program gets before its own scripts run: it defines the
// page's `invoke(cmd, args)` function and, in the window, hands the paper of a print to the host.
// The window and the test bridge inject the same text, so the page runs unchanged in both.
#pragma once

#include <string_view>

namespace tolvo::platform {

// The window's script message handlers: invoke calls (answered with an envelope text) and the
// paper of the next print (answered with null).
inline constexpr std::string_view kInvokeHandler = "tolvoInvoke";
inline constexpr std::string_view kPrintHandler = "tolvoPrint";

// Where the test bridge's loopback server takes invoke calls.
inline constexpr std::string_view kInvokePath = "/__invoke";

std::string_view bridge_script();

}  // namespace tolvo::platform
