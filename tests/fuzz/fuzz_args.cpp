// Fuzz target: command arguments as the page sends them. The input is one JSON text, read as a
// command's arguments by the dispatcher's reader (every argument record, the plain argument
// types) and, as a whole bridge message, by the window's invoke router with dialogs that answer
// at once and an empty command table (so no command body runs).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "context/permissions.h"
#include "dispatch/call_args.h"
#include "dispatch/dispatcher.h"
#include "domain/label_print_config.h"
#include "domain/requests.h"
#include "domain/settings.h"
#include "platform/invoke_router.h"

namespace {

using namespace tolvo;

class AnsweringFacilities : public platform::HostFacilities {
 public:
  void open_file(const platform::DialogOptions&, dispatch::Responder r) override {
    r(dispatch::CommandReply::success("null"));
  }
  void save_file(const platform::DialogOptions&, dispatch::Responder r) override {
    r(dispatch::CommandReply::success("null"));
  }
  void message(const platform::MessageOptions&, dispatch::Responder r) override {
    r(dispatch::CommandReply::success("null"));
  }
  Status open_url(const std::string&) override { return ok_status(); }
  Status reveal_item(const std::string&) override { return ok_status(); }
};

template <class T>
void read_as(const dispatch::CallArgs& args, const char* key) {
  T value{};
  (void)args.read(key, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    dispatch::CallArgs args("fuzz", parsed);
    read_as<NewInventoryRequest>(args, "req");
    read_as<UpdateInventoryStateRequest>(args, "req");
    read_as<DisposeInventoryRequest>(args, "req");
    read_as<InventoryFilter>(args, "filter");
    read_as<LabelPrintConfig>(args, "config");
    read_as<SettingsPatch>(args, "patch");
    read_as<std::string>(args, "qrToken");
    read_as<std::int64_t>(args, "quantity");
    read_as<std::uint64_t>(args, "count");
  }

  static const context::AccessTables tables = context::build_access_tables("main");
  static TaskPool tasks{1};
  static dispatch::StateRegistry states;
  static dispatch::Dispatcher dispatcher{tasks, states, {}};
  static AnsweringFacilities facilities;
  static platform::InvokeRouter router{tables, dispatcher, facilities};
  const context::CallSource source{"main", context::OriginKind::Local,
                                   "corvatile-app://localhost/"};
  router.handle_message(source, text, [](std::string) {});
  return 0;
}
