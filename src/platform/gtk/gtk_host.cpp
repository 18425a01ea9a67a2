/*
 * Runs only the setup hook and ends the program fatally when the hook returns a failure.
 */
#include "platform/gtk/gtk_host.h"

#include "lib/startup.h"

namespace tolvo::platform {

std::optional<std::string> GtkHost::run(context::AppContext, const SetupHook& setup,
                                        Dispatcher&) {
  if (auto failure = setup()) exit_fatal(*failure);
  return std::nullopt;
}

}  // namespace tolvo::platform
