// Start-up: choosing the data folder, the setup hook that builds and registers AppState, and
// run(), which builds the application context on a thread of its own with an 8 MiB stack and
// hands everything to the host's event loop. Every fatal start-up failure ends the program with
// exit status 101 and a message on standard error.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "dispatch/dispatcher.h"
#include "lib/result.h"

namespace tolvo::platform {
class Host;
}

namespace tolvo::app {

inline constexpr int kFatalExitStatus = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Writes `message` and a line break to standard error and ends the program with status 101.
[[noreturn]] void exit_fatal(const std::string& message);

// CORVATILE_DATA_DIR exactly as set (when it is valid UTF-8), else "data" beside the
// executable, else "data" in the working directory.
std::filesystem::path choose_data_dir();

// Chooses the data folder, builds AppState and registers it. On failure nothing is registered;
// the error's display text is what start-up reports. From then on a write past a file-size limit
// fails with EFBIG rather than ending the process (SIGXFSZ is ignored).
Status setup(dispatch::StateRegistry& states);

// Runs `body` on a new thread with `stack_size` bytes of stack and waits for it. A thread that
// cannot be made, or a body that throws, ends the program with exit status 101.
void run_on_big_stack(std::size_t stack_size, const char* name, const std::function<void()>& body);

// The program: context, host event loop, setup at the first ready event. Returns the exit status.
int run(platform::Host& host);

}  // namespace tolvo::app
