// Credential protection at rest, bound to the current user: libsodium secretbox under a 32-byte
// key kept in the user's own data folder ($XDG_DATA_HOME/tolvo-qrcode/settings.key), never in
// the program's data folder, so a copied database does not carry the key. The key is made on
// the first protect and never replaced.
//
// Protected form: "enc:v1:" followed by padded standard Base64 of nonce || ciphertext.
// Safe to use from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tolvo::platform {

class DataProtection {
 public:
  // The key file of the current user: $XDG_DATA_HOME (when set to an absolute path), else
  // $HOME/.local/share, then "tolvo-qrcode/settings.key".
  static DataProtection for_current_user();
  explicit DataProtection(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // True when `stored` is in the protected form (it may still fail to open).
  static bool is_protected(std::string_view stored);

  // The protected form of `clear`; creates the key file when there is none. Failure: Io, whose
  // text is the whole message: in Korean, naming the key file, when the key file cannot be read
  // or made or is damaged.
  Result<std::string> protect(std::string_view clear) const;
  // The clear text of a protected value; none when it cannot be opened (no key, another key,
  // damaged text).
  std::optional<std::string> unprotect(std::string_view stored) const;

  const std::filesystem::path& key_file() const { return key_file_; }

 private:
  std::filesystem::path key_file_;  // empty when no user folder could be found
};

}  // namespace tolvo::platform
