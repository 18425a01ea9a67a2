// tolvo-invoke COMMAND 'JSON-ARGS': a development and test tool. It runs the program's own
// start-up (data folder choice, AppState) without a window, dispatches one command through the
// same dispatcher the page uses, prints the reply on stdout (exit 0) or the error text on stderr
// (exit 1). Arguments that are not JSON are a usage error (exit 2); JSON that cannot be held, such
// as a number beyond the range of a double, is refused with exit 1. A failed start-up exits 101
// like the program does.
#include <cstdio>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/startup.h"
#include "dispatch/dispatcher.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tolvo-invoke COMMAND ['JSON-ARGS']\n");
    return 2;
  }
  const std::string command = argv[1];
  nlohmann::json args = nlohmann::json::object();
  if (argc == 3) {
    try {
      args = nlohmann::json::parse(argv[2]);
    } catch (const nlohmann::json::parse_error& e) {
      std::fprintf(stderr, "tolvo-invoke: the arguments are not JSON: %s\n", e.what());
      return 2;
    } catch (const nlohmann::json::exception& e) {
      // Well-formed JSON that cannot be held, such as a number beyond the range of a double.
      std::fprintf(stderr, "tolvo-invoke: the arguments cannot be read: %s\n", e.what());
      return 1;
    }
  }

  tolvo::dispatch::StateRegistry states;
  if (auto ready = tolvo::app::setup(states); !ready)
    tolvo::app::exit_fatal(ready.error().display());

  tolvo::dispatch::CommandReply reply;
  {
    tolvo::TaskPool tasks;
    tolvo::dispatch::Dispatcher dispatcher(tasks, states, tolvo::app::all_commands());
    std::promise<tolvo::dispatch::CommandReply> answered;
    auto answer = answered.get_future();
    bool handled = dispatcher.invoke_handler(
        command, std::move(args),
        [&answered](tolvo::dispatch::CommandReply r) { answered.set_value(std::move(r)); });
    if (!handled) {
      std::fprintf(stderr, "%s\n", tolvo::dispatch::Dispatcher::not_found_text(command).c_str());
      return 1;
    }
    reply = answer.get();
  }
  if (!reply.ok) {
    std::fprintf(stderr, "%s\n", reply.body.c_str());
    return 1;
  }
  std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
