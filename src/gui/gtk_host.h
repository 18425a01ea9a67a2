// GtkHost: the desktop host over GTK 3 and WebKitGTK. One window "main" with its web view, which
// loads the page from the compiled-in asset table through the program's own URI scheme; the
// invoke bridge (a user script and a script message handler with reply); the dialog facility,
// the URL opener, window.confirm and printing with the paper set by the host.
//
// Everything here runs on the main thread; task commands answer from the TaskPool's workers and
// their answers are carried back to the main thread before they reach the page.
#pragma once

#include "platform/host.h"

namespace tolvo::gui {

class GtkHost : public platform::Host {
 public:
  GtkHost(int argc, char** argv) : argc_(argc), argv_(argv) {}
  Status run(context::AppContext app_context, const platform::SetupHook& setup,
             dispatch::Dispatcher& dispatcher) override;

 private:
  int argc_;
  char** argv_;
};

}  // namespace tolvo::gui
