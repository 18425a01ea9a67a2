// The program's command table: every command module adds the commands whose bodies it holds.
// It lives above the command modules so that the dispatcher below them knows none of them.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::app {

std::vector<dispatch::CommandSpec> all_commands();

}  // namespace tolvo::app
