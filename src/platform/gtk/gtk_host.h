// GtkHost: the desktop host over GTK 3 and WebKitGTK (one window, the embedded page, the invoke
// bridge). Until the window is built it only runs the setup hook.
#pragma once

#include "platform/host.h"

namespace tolvo::platform {

class GtkHost : public Host {
 public:
  GtkHost(int argc, char** argv) : argc_(argc), argv_(argv) {}
  std::optional<std::string> run(context::AppContext app_context, const SetupHook& setup,
                                 Dispatcher& dispatcher) override;

 private:
  int argc_;
  char** argv_;
};

}  // namespace tolvo::platform
