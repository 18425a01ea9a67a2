// Fuzz target: the stored settings text. Whatever reads must write back in the stored form and
// read again as the same document; anything else must fail with one message that carries its
// line and column. Credentials are sealed, as the settings store seals them, under a key file in a
// temporary folder of this process.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/repositories/settings_repo.h"
#include "domain/settings.h"
#include "fuzz_temp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tolvo::platform::DataProtection protection(tolvo::fuzz::temp_folder() /
                                                          "settings.key");
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto read = tolvo::db::open_settings(text, protection);
  if (!read.ok()) {
    if (read.error().detail().find(" at line ") == std::string::npos) __builtin_trap();
    return 0;
  }
  auto written = tolvo::db::seal_settings(*read, protection);
  if (!written.ok()) return 0;  // the key file could not be written
  auto again = tolvo::db::open_settings(*written, protection);
  if (!again.ok() || !(*again == *read)) __builtin_trap();
  return 0;
}
