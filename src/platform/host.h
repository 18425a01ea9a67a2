// Host: the desktop shell that runs the event loop, shows the one window with the page, and
// carries the page's command calls to the dispatcher. The GTK host is the real one; start-up
// depends only on this interface.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "context/app_context.h"
#include "lib/result.h"

namespace tolvo::dispatch {
class Dispatcher;
}

namespace tolvo::platform {

// The setup hook: builds and registers AppState; its error's display text is what is reported.
using SetupHook = std::function<Status()>;

class Host {
 public:
  virtual ~Host() = default;

  // Runs until the window closes. At the first ready event the host creates the window (which
  // starts loading the page) and then calls `setup` once; no call reaches `dispatcher` before
  // setup has returned. A failed setup is fatal: the host reports the text on standard error
  // (and may show it) and ends the program with exit_fatal. Fails with the shell's own failure
  // (an Internal error) if it could not run at all.
  virtual Status run(context::AppContext app_context, const SetupHook& setup,
                     dispatch::Dispatcher& dispatcher) = 0;
};

}  // namespace tolvo::platform
