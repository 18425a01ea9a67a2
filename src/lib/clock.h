// UTC time texts as the program stores them: created_at, updated_at and disposed_at are
// "YYYY-MM-DDTHH:MM:SS.ffffffZ" (six fractional digits), which sort as text in time order.
#pragma once

#include <chrono>
#include <string>

namespace tolvo {

std::string utc_timestamp(std::chrono::system_clock::time_point when);
std::string utc_timestamp_now();

}  // namespace tolvo
