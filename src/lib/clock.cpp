/*
 * Formats a system_clock time point as UTC text to the microsecond. The count is split into whole
 * seconds, which gmtime_r breaks into calendar fields, and a six-digit fraction.
 */
#include "lib/clock.h"

#include <ctime>

#include <fmt/format.h>

namespace tolvo {

std::string utc_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  if (fraction < 0) {  // before 1970: floor, so the fraction stays positive
    // At one microsecond before the epoch, seconds is 0 and fraction is -1. After this step they
    // are 999999 and -1, which formats as 1969-12-31T23:59:59.999999Z.
    fraction += 1'000'000;
    --seconds;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

std::string utc_timestamp_now() { return utc_timestamp(std::chrono::system_clock::now()); }

}  // namespace tolvo
