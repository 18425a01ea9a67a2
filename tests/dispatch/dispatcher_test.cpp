// The dispatcher: exact names, argument errors, replies; run in process.
#include <gtest/gtest.h>

#include <future>

#include "app/command_table.h"
#include "dispatch/dispatcher.h"

namespace tolvo {

using app::all_commands;
using dispatch::CallArgs;
using dispatch::CommandReply;
using dispatch::Dispatcher;
using dispatch::StateRegistry;
namespace {

// A task pool with two workers, a state registry and the full command table. tasks_ and states_
// are declared before dispatcher_ because members are built in declaration order and the
// dispatcher is given both.
class DispatcherTest : public ::testing::Test {
 protected:
  // The reply, or nullopt when the name is not handled.
  std::optional<CommandReply> call(const std::string& name, nlohmann::json args) {
    // The handler answers through a callback, which may run on a pool worker. The promise carries
    // the reply back, and get() blocks until it is set.
    std::promise<CommandReply> answered;
    auto answer = answered.get_future();
    // invoke_handler answers false for a name it does not handle; the callback then never runs, so
    // the function must return before waiting on the future.
    if (!dispatcher_.invoke_handler(name, std::move(args),
                                    [&](CommandReply r) { answered.set_value(std::move(r)); })) {
      return std::nullopt;
    }
    return answer.get();
  }

  TaskPool tasks_{2};
  StateRegistry states_;
  Dispatcher dispatcher_{tasks_, states_, all_commands()};
};

// What a failed read answers the call with; "" when it read.
std::string failure_text(const Status& read) { return read.ok() ? "" : read.error().display(); }

// An empty object, an object with an unused key, and JSON null all get the same fixed body.
TEST_F(DispatcherTest, PlatformInfoIsFixedAndIgnoresArguments) {
  for (auto args : {nlohmann::json::object(), nlohmann::json{{"x", 1}}, nlohmann::json()}) {
    auto reply = call("get_platform_info", args);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->body,
              R"({"has_camera":false,"has_printer":true,"is_mobile":false,"os":"windows"})");
  }
}

// Case changes, a space on either side, a truncated name and the empty name all go unhandled:
// names are compared exactly, with no trimming or case folding.
TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Get_platform_info", "get_platform_info ", " get_platform_info",
                           "get_platform_inf", "", "Get_settings"}) {
    EXPECT_FALSE(call(name, nlohmann::json::object())) << name;
  }
  // not_found_text is static and builds the message without a lookup.
  EXPECT_EQ(Dispatcher::not_found_text("Get_settings"), "Command Get_settings not found");
}

// Every read error is prefixed with the key and the command, then the reader's own text. A float
// is refused for i64 even when it is whole, and -1 is refused for u64 as an invalid value, not an
// invalid type.
TEST(CallArgs, ArgumentErrorsNameKeyAndCommand) {
  CallArgs args("create_inventory_batch", nlohmann::json{{"quantity", 1.5}, {"count", -1}});
  std::string text;
  EXPECT_EQ(failure_text(args.read("path", text)),
            "invalid args `path` for command `create_inventory_batch`: command "
            "create_inventory_batch missing required key path");
  std::int64_t quantity = 0;
  EXPECT_EQ(failure_text(args.read("quantity", quantity)),
            "invalid args `quantity` for command `create_inventory_batch`: invalid type: floating "
            "point `1.5`, expected i64");
  std::uint64_t count = 0;
  EXPECT_EQ(failure_text(args.read("count", count)),
            "invalid args `count` for command `create_inventory_batch`: invalid value: integer "
            "`-1`, expected u64");
  // The command name only appears in messages; a good read fills the out value.
  CallArgs good("x", nlohmann::json{{"count", 7}});
  EXPECT_EQ(failure_text(good.read("count", count)), "");
  EXPECT_EQ(count, 7u);
}

// Arguments that are not an object are treated as having no keys, so every read reports the key as
// missing.
TEST(CallArgs, NonObjectArgumentsHaveNoKeys) {
  CallArgs args("get_settings", nlohmann::json::array({1}));
  std::string text;
  EXPECT_EQ(failure_text(args.read("path", text)),
            "invalid args `path` for command `get_settings`: command get_settings missing "
            "required key path");
}

// `levels` arrays, one inside the other, around `innermost`.
nlohmann::json nested(std::size_t levels, nlohmann::json innermost = nlohmann::json::array()) {
  // nested(0) is innermost itself; nested(2) with the default innermost is [[[]]], three arrays
  // deep.
  nlohmann::json value = std::move(innermost);
  for (std::size_t i = 0; i < levels; ++i) value = nlohmann::json::array({std::move(value)});
  return value;
}

TEST(CallArgs, ArgumentsNestedTooDeepFailWhenRead) {
  // 15,000 levels: a 29 KB message that once overflowed the stack of every command.
  CallArgs args("create_inventory", nlohmann::json{{"req", nested(15000)},
                                                   {"junk", nested(15000)},
                                                   {"edge", nested(json::kMaxNesting - 1)},
                                                   {"past", nested(json::kMaxNesting)}});
  std::string text;
  EXPECT_EQ(failure_text(args.read("req", text)),
            "invalid args `req` for command `create_inventory`: recursion limit exceeded");
  // "past" is one level deeper than "edge", the first depth over the limit.
  EXPECT_EQ(failure_text(args.read("past", text)),
            "invalid args `past` for command `create_inventory`: recursion limit exceeded");
  // As deep as allowed: read, and refused only for its type.
  EXPECT_EQ(failure_text(args.read("edge", text)),
            "invalid args `edge` for command `create_inventory`: invalid type: sequence, expected "
            "a string");
}

// Whatever kind of command it is, a deep argument is refused when the command reads it. A command
// that never reads it answers normally.
TEST_F(DispatcherTest, DeepArgumentsAreRefusedByEveryKindOfCommand) {
  // A task command that reads the argument, one that never reads it, and a direct command.
  auto reply = call("create_inventory", {{"req", nested(15000)}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->body,
            "invalid args `req` for command `create_inventory`: recursion limit exceeded");
  // get_platform_info never reads its arguments, so even 100,000 levels answer ok.
  reply = call("get_platform_info", {{"junk", nested(100000)}});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  // Both arguments are too deep; the body names qrToken, the one read first.
  reply = call("get_label_zpl", {{"qrToken", nested(15000)}, {"config", nested(15000)}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body,
            "invalid args `qrToken` for command `get_label_zpl`: recursion limit exceeded");
}

}  // namespace
}  // namespace tolvo
