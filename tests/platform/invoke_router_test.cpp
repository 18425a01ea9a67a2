// One call's route: access check, dispatcher, host facilities, and the envelope it travels in.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.h"
#include "dispatch/dispatcher.h"
#include "json/node.h"
#include "lib/task_pool.h"
#include "platform/invoke_router.h"

namespace tolvo::platform {

using app::all_commands;
using dispatch::CommandReply;
using dispatch::Dispatcher;
using dispatch::Responder;
using dispatch::StateRegistry;
namespace {

// Records what reached the facilities and answers as told.
class FakeFacilities : public HostFacilities {
 public:
  // Each dialog records its options and answers at once through the responder with the configured
  // JSON text, so send never waits on a real window.
  void open_file(const DialogOptions& o, Responder r) override {
    opened.push_back(o);
    r(CommandReply::success(open_answer));
  }
  void save_file(const DialogOptions& o, Responder r) override {
    saved.push_back(o);
    r(CommandReply::success(save_answer));
  }
  void message(const MessageOptions& o, Responder r) override {
    messages.push_back(o);
    r(CommandReply::success("null"));
  }
  // Records the URL and succeeds; a URL the opener refuses never arrives here.
  Status open_url(const std::string& url) override {
    urls.push_back(url);
    return ok_status();
  }
  Status reveal_item(const std::string& path) override {
    revealed.push_back(path);
    return ok_status();
  }

  // Raw JSON text placed as the reply value; "null" gives a value of null in the envelope.
  std::string open_answer = "null";
  std::string save_answer = "null";
  std::vector<DialogOptions> opened, saved;
  std::vector<MessageOptions> messages;
  std::vector<std::string> urls, revealed;
};

class InvokeRouterTest : public ::testing::Test {
 protected:
  // Blocks on a promise until the router calls the reply callback, possibly from a pool thread. No
  // call leaves future.get waiting forever, and a second call makes set_value throw.
  std::string send(const std::string& message, const context::CallSource& source) {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    router_.handle_message(source, message, [&answer](std::string a) { answer.set_value(a); });
    return future.get();
  }
  std::string send(const std::string& message) { return send(message, main_); }

  // Members are built in declaration order, so each is built after what it uses. The dispatcher
  // takes the pool and registry; the router takes the tables, the dispatcher and the facilities.
  context::AccessTables tables_ = context::build_access_tables("main");
  TaskPool tasks_{2};
  StateRegistry states_;
  Dispatcher dispatcher_{tasks_, states_, all_commands()};
  FakeFacilities facilities_;
  InvokeRouter router_{tables_, dispatcher_, facilities_};
  // The window label main with a local origin, the source the access tables grant commands to.
  context::CallSource main_{"main", context::OriginKind::Local, "corvatile-app://localhost/"};
};

TEST_F(InvokeRouterTest, AnswersEveryCallInAnEnvelope) {
  struct Case {
    const char* message;
    const char* envelope;
  };
  // Command names match with letter case, so Get_settings is not found. An args key may be left
  // out when the command reads none. Anything that is not an object with a string cmd gets the one
  // generic error.
  const Case cases[] = {
      {R"({"cmd":"get_platform_info","args":{}})",
       R"({"ok":true,"value":{"has_camera":false,"has_printer":true,"is_mobile":false,"os":"windows"}})"},
      {R"({"cmd":"get_platform_info"})",
       R"({"ok":true,"value":{"has_camera":false,"has_printer":true,"is_mobile":false,"os":"windows"}})"},
      {R"({"cmd":"Get_settings","args":{}})",
       R"({"ok":false,"error":"Command Get_settings not found"})"},
      {R"({"cmd":"window:set_title","args":{"title":"x"}})",
       R"({"ok":false,"error":"Command window:set_title not allowed on window \"main\""})"},
      {R"({"cmd":"fs:read_text_file","args":{"path":"notes.txt"}})",
       R"({"ok":false,"error":"Command fs:read_text_file not allowed on window \"main\""})"},
      {R"({"cmd":"app:version","args":{}})",
       R"({"ok":false,"error":"Command app:version is not available in this program"})"},
      {R"({"cmd":"opener:open_url","args":{"url":"file:///home/someone/notes.txt"}})",
       R"({"ok":false,"error":"Command opener:open_url refused the URL file:///home/someone/notes.txt: not allowed by the opener's scope"})"},
      {R"({"cmd":"opener:open_url","args":{}})",
       R"({"ok":false,"error":"invalid args `url` for command `opener:open_url`: command opener:open_url missing required key url"})"},
      {R"({"cmd":"dialog:open","args":{"options":{"multiple":"no"}}})",
       R"({"ok":false,"error":"invalid args `options` for command `dialog:open`: invalid type: string \"no\", expected a boolean"})"},
      {R"({"cmd":"dialog:save","args":{"options":{"filters":[{"name":"x"}]}}})",
       R"({"ok":false,"error":"invalid args `options` for command `dialog:save`: missing field `extensions`"})"},
      {R"(not json)", R"({"ok":false,"error":"invalid invoke message"})"},
      {R"({"args":{}})", R"({"ok":false,"error":"invalid invoke message"})"},
      {R"({"cmd":5})", R"({"ok":false,"error":"invalid invoke message"})"},
      // A repeated key: the later value stands.
      {R"({"cmd":"get_platform_info","cmd":"Get_platform_info"})",
       R"({"ok":false,"error":"Command Get_platform_info not found"})"},
      {R"({"cmd":"dialog:open","args":{"options":{"multiple":[{"a":[1]}]}},"args":{}})",
       R"({"ok":true,"value":null})"},
  };
  // Every message, refused or not, must come back as exactly this envelope text.
  for (const auto& c : cases) EXPECT_EQ(send(c.message), c.envelope) << c.message;
  // The refused file URL and the call without a url never reached the facility.
  EXPECT_TRUE(facilities_.urls.empty());
}

TEST_F(InvokeRouterTest, OtherOriginsAreRefusedEverything) {
  // Same window label, but a remote origin: even a command the local page may call is refused.
  context::CallSource remote{"main", context::OriginKind::Remote, "https://example.com/"};
  EXPECT_EQ(
      send(R"({"cmd":"get_platform_info","args":{}})", remote),
      R"({"ok":false,"error":"Command get_platform_info not allowed from origin https://example.com/"})");
  EXPECT_EQ(
      send(R"({"cmd":"dialog:open","args":{}})", remote),
      R"({"ok":false,"error":"Command dialog:open not allowed from origin https://example.com/"})");
  // The refused dialog call never reached the facility.
  EXPECT_TRUE(facilities_.opened.empty());
}

TEST_F(InvokeRouterTest, DialogsGetTheirOptions) {
  // The open answer is a quoted JSON string and is passed through as the envelope's value.
  facilities_.open_answer = R"("/home/u/재고.xlsx")";
  EXPECT_EQ(
      send(
          R"({"cmd":"dialog:open","args":{"options":{"multiple":false,"filters":[{"name":"Excel","extensions":["xlsx","xls"]}]}}})"),
      R"({"ok":true,"value":"/home/u/재고.xlsx"})");
  ASSERT_EQ(facilities_.opened.size(), 1u);
  const DialogOptions& o = facilities_.opened[0];
  EXPECT_FALSE(o.multiple);
  ASSERT_EQ(o.filters.size(), 1u);
  EXPECT_EQ(o.filters[0].name, "Excel");
  EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"xlsx", "xls"}));
  // An omitted defaultPath leaves default_path empty, not holding an empty string.
  EXPECT_FALSE(o.default_path.has_value());

  EXPECT_EQ(
      send(
          R"({"cmd":"dialog:save","args":{"options":{"defaultPath":"Corvatile_DB_2026-01-02.db","filters":[{"name":"DB","extensions":["db"]}]}}})"),
      R"({"ok":true,"value":null})");
  ASSERT_EQ(facilities_.saved.size(), 1u);
  // defaultPath in the message arrives as default_path on the options.
  EXPECT_EQ(facilities_.saved[0].default_path, "Corvatile_DB_2026-01-02.db");

  // No options, or null options, is a plain dialog.
  facilities_.open_answer = "null";
  EXPECT_EQ(send(R"({"cmd":"dialog:open","args":{}})"), R"({"ok":true,"value":null})");
  EXPECT_EQ(send(R"({"cmd":"dialog:open","args":{"options":null}})"),
            R"({"ok":true,"value":null})");
  // Both calls reached the facility, making three opens in all; the third carries no filters.
  ASSERT_EQ(facilities_.opened.size(), 3u);
  EXPECT_TRUE(facilities_.opened[2].filters.empty());
}

TEST_F(InvokeRouterTest, OpenerAndMessageReachTheirFacility) {
  EXPECT_EQ(send(R"({"cmd":"opener:open_url","args":{"url":"https://example.com/?q=1"}})"),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(facilities_.urls, std::vector<std::string>{"https://example.com/?q=1"});
  EXPECT_EQ(send(R"({"cmd":"dialog:message","args":{"message":"안내","kind":"warning"}})"),
            R"({"ok":true,"value":null})");
  ASSERT_EQ(facilities_.messages.size(), 1u);
  EXPECT_EQ(facilities_.messages[0].message, "안내");
  EXPECT_EQ(facilities_.messages[0].kind, MessageKind::Warning);
  // An unknown message kind is refused; only the ok flag is checked, not the text.
  EXPECT_NE(
      send(R"({"cmd":"dialog:message","args":{"message":"x","kind":"loud"}})").find("\"ok\":false"),
      std::string::npos);
}

constexpr const char* kPlatformInfo =
    R"({"ok":true,"value":{"has_camera":false,"has_printer":true,"is_mobile":false,"os":"windows"}})";
constexpr const char* kInvalidMessage = R"({"ok":false,"error":"invalid invoke message"})";

// nest(2) gives [[]]: n opening brackets then n closing ones, for depth n in 2n bytes.
std::string nest(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// `levels` objects, each the only member of the one around it.
std::string nest_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  text += "null";
  // nest_objects(2) gives {"a":{"a":null}}.
  return text + std::string(levels, '}');
}

// A get_platform_info call whose ignored argument is `junk`.
std::string platform_info_with(const std::string& junk) {
  // The junk is spliced in as raw text, so it must itself be JSON for the message to parse.
  return R"({"cmd":"get_platform_info","args":{"junk":)" + junk + "}}";
}

TEST_F(InvokeRouterTest, DeeplyNestedArgumentsGetAnAnswer) {
  // 15,000 levels (29 KB) once overflowed the stack; an argument nested past its reader's bound
  // but within the message's is refused by name.
  const std::string deep = nest(json::kMaxNesting + 100);
  // The +3 covers the objects around the argument. The whole message therefore stays under the
  // router's nesting bound, and only the argument reader's bound is crossed.
  static_assert(json::kMaxNesting + 100 + 3 < InvokeRouter::kMaxMessageNesting);
  const struct {
    std::string message;
    const char* envelope;
  } cases[] = {
      {R"({"cmd":"create_inventory","args":{"req":)" + deep + "}}",
       R"({"ok":false,"error":"invalid args `req` for command `create_inventory`: recursion limit exceeded"})"},
      {R"({"cmd":"dialog:open","args":{"options":)" + deep + "}}",
       R"({"ok":false,"error":"invalid args `options` for command `dialog:open`: recursion limit exceeded"})"},
      {R"({"cmd":"dialog:message","args":{"message":"x","kind":)" + deep + "}}",
       R"({"ok":false,"error":"invalid args `kind` for command `dialog:message`: recursion limit exceeded"})"},
      {R"({"cmd":)" + deep + "}", kInvalidMessage},
      {deep, kInvalidMessage},
      // An argument the command does not read is ignored, however deep the message allows.
      {platform_info_with(nest(InvokeRouter::kMaxMessageNesting - 2)), kPlatformInfo},
  };
  // Only the first 60 characters are printed, keeping a failure message readable.
  for (const auto& c : cases) EXPECT_EQ(send(c.message), c.envelope) << c.message.substr(0, 60);
  // None of the refused dialog calls reached the facilities.
  EXPECT_TRUE(facilities_.opened.empty());
  EXPECT_TRUE(facilities_.messages.empty());
}

// Messages whose parse would take gigabytes or minutes (a 60 MiB message once took 4.6 GB and
// 24 s), beside the largest and deepest ones still read.
std::vector<std::pair<std::string, std::string>> hostile_messages() {
  // 60 MiB, far beyond the router's byte bound.
  constexpr std::size_t kSixty = std::size_t{60} << 20;
  const std::size_t size_limit = InvokeRouter::kMaxMessageBytes;
  const std::size_t depth_limit = InvokeRouter::kMaxMessageNesting;
  const std::string junk_string = R"({"cmd":"get_platform_info","args":{"junk":")";
  // get_platform_info whose junk string makes the message `size` bytes long.
  auto sized = [&junk_string](std::size_t size) {
    std::string message = junk_string;
    // Resizing to size - 3 and then adding the three-byte closer makes the message exactly size
    // bytes. For example, 100 becomes 97 bytes plus 3.
    message.resize(size - 3, 'x');
    return message + "\"}}";
  };
  std::string unclosed = junk_string;
  // An unterminated 60 MiB string must be refused.
  unclosed.resize(kSixty, 'x');
  std::vector<std::pair<std::string, std::string>> cases;
  cases.emplace_back(std::move(unclosed), kInvalidMessage);
  cases.emplace_back(std::string(kSixty, '['), kInvalidMessage);
  // One byte over the byte bound is refused, while exactly at it the call is read.
  cases.emplace_back(sized(size_limit + 1), kInvalidMessage);
  cases.emplace_back(sized(size_limit), kPlatformInfo);
  // size_limit brackets fit the byte bound but are far deeper than the nesting bound.
  cases.emplace_back(std::string(size_limit, '['), kInvalidMessage);  // small enough, too deep
  // platform_info_with adds two levels, the outer object and args. nest(depth_limit - 2) therefore
  // reaches exactly depth_limit and is read, while depth_limit - 1 goes one over.
  cases.emplace_back(platform_info_with(nest(depth_limit - 1)), kInvalidMessage);
  cases.emplace_back(platform_info_with(nest(depth_limit - 2)), kPlatformInfo);
  // Objects count toward depth the same as arrays, with the same two-level margin.
  cases.emplace_back(platform_info_with(nest_objects(depth_limit - 1)), kInvalidMessage);
  cases.emplace_back(platform_info_with(nest_objects(depth_limit - 2)), kPlatformInfo);
  // Brackets in strings are text, escaped quotes included.
  cases.emplace_back(platform_info_with(R"("\"\\\")" + std::string(100000, '[') + '"'),
                     kPlatformInfo);
  // Brackets and braces inside keys and strings, next to escaped quotes, must not count as depth.
  cases.emplace_back(platform_info_with(R"({"[[[[":[{"\"{{":"]]"}]})"), kPlatformInfo);
  return cases;
}

TEST_F(InvokeRouterTest, MessagesTooLargeOrTooDeepAreRefusedAtOnce) {
  const auto cases = hostile_messages();
  for (const auto& [message, envelope] : cases) {
    EXPECT_EQ(send(message), envelope) << message.size() << " bytes: " << message.substr(0, 60);
  }
  // The bridge server answers on threads of its own, the window on its main thread.
  std::thread other([&] {
    // The same cases from a thread other than the test's own.
    for (const auto& [message, envelope] : cases) {
      EXPECT_EQ(send(message), envelope) << message.size() << " bytes: " << message.substr(0, 60);
    }
  });
  // Joining before the test ends keeps the lambda's references to cases and the fixture valid.
  other.join();
}

#if !defined(__SANITIZE_ADDRESS__)
// This process's address space in bytes.
std::size_t address_space() {
  // The first field of /proc/self/statm is the total program size in pages; times the page size
  // gives bytes.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

TEST_F(InvokeRouterTest, MemoryRunningOutWhileParsingIsAnInvalidMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts when memory runs out instead of throwing";
#else
  // Runs in a process of its own with little memory to spare: an allocation that fails must
  // become the answer, not end the process.
  auto run_short_of_memory = [this] {
    auto cases = hostile_messages();
    // A million empty objects, within both bounds, need more than the parser may take.
    std::string wide = R"({"cmd":"get_platform_info","args":{"junk":[{})";
    while (wide.size() + 6 <= InvokeRouter::kMaxMessageBytes) wide += ",{}";
    // The loop's +6 leaves room for each three-byte ",{}" and for this three-byte closer, so the
    // message ends within the byte bound.
    wide += "]}}";
    cases.emplace_back(std::move(wide), kInvalidMessage);
    // A small call last must still succeed, showing the process carried on after the failed
    // allocations.
    cases.emplace_back(R"({"cmd":"get_platform_info"})", kPlatformInfo);
    // Every thread allocates from the one arena that exists now, none maps an arena anew.
    ::mallopt(M_ARENA_MAX, 1);
    // The soft address-space limit sits 64 MiB above current use, so the largest parses fail to
    // allocate while small calls fit. The hard limit stays unlimited.
    const rlimit limit{address_space() + (std::size_t{64} << 20), RLIM_INFINITY};
    // Exit code 2 marks a limit that could not be set, apart from 1 for a wrong answer.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    for (const auto& [message, envelope] : cases) {
      // A wrong answer prints the start of its message and exits with 1, which fails the exit-code
      // check below.
      if (send(message) != envelope) {
        std::fprintf(stderr, "wrong answer to %zu bytes: %.60s\n", message.size(), message.c_str());
        ::_exit(1);
      }
    }
    ::_exit(0);
  };
  // The threadsafe style runs the test binary afresh for the child instead of forking this
  // process, whose pool threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passes only on exit code 0; any text on stderr is accepted.
  EXPECT_EXIT(run_short_of_memory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(Envelope, EscapesTheErrorText) {
  // Quotes, the newline and the backslash in the error text are escaped as JSON.
  EXPECT_EQ(envelope(CommandReply::failure("IO 오류: \"a\"\nb\\c")),
            R"({"ok":false,"error":"IO 오류: \"a\"\nb\\c"})");
  // A success value is raw JSON text and is embedded unquoted.
  EXPECT_EQ(envelope(CommandReply::success("[1,2]")), R"({"ok":true,"value":[1,2]})");
}

TEST(ExtensionPattern, MatchesAnyLetterCase) {
  // Each ASCII letter becomes a bracket class of both cases, so filters match whatever case the
  // file name uses.
  EXPECT_EQ(extension_pattern("xlsx"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(extension_pattern("db"), "*.[dD][bB]");
  EXPECT_EQ(extension_pattern("7z"), "*.7[zZ]");
  // A lone * stays * and matches every file; a * inside an extension becomes the literal class
  // [*], and digits stay as they are.
  EXPECT_EQ(extension_pattern("*"), "*");
  EXPECT_EQ(extension_pattern("a*b"), "*.[aA][*][bB]");
}

}  // namespace
}  // namespace tolvo::platform
