#include "platform/data_protection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "lib/file_io.h"
#include "lib/utf8.h"

namespace tolvo::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "enc:v1:";

// The key, wiped when it goes out of scope.
struct Key {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

fs::path user_data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr) home = pw->pw_dir;
  }
  if (home == nullptr || home[0] == '\0') return {};
  return fs::path(home) / ".local" / "share";
}

bool read_exactly(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Why a credential could not be protected, in the words of the failures that are not the key
// file's.
AppError not_protected(std::string_view why) {
  return AppError::io(fmt::format("the credential could not be protected: {}", why));
}

// The key file `path` could not be read or made, for the system's `error`.
AppError key_file_failed(const fs::path& path, const AppError& error) {
  return AppError::io(
      fmt::format("설정 키 파일을 읽거나 만들지 못해 자격 증명을 보호하지 못했습니다: {} ({})",
                  path.string(), error.detail()));
}

// Reads the key file; none when it does not exist. A file that is there but is not a key of
// the right size is an error, so that a damaged key is never silently replaced.
Result<std::optional<Key>> read_key(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Key>();
    return key_file_failed(path, AppError::io_from_errno(errno));
  }
  struct stat st {};
  std::optional<Key> key(std::in_place);
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == static_cast<off_t>(key->bytes.size()) &&
            read_exactly(fd, key->bytes.data(), key->bytes.size());
  close(fd);
  if (!ok) {
    return AppError::io(
        fmt::format("설정 키 파일이 손상되어 자격 증명을 보호하지 못했습니다: {}", path.string()));
  }
  return key;
}

// Makes the key file once, readable by the user alone. It is written under a temporary name and
// then linked into place, so a reader never sees a half-written key and two first saves agree
// on one key.
Status create_key(const fs::path& path) {
  const fs::path folder = path.parent_path();
  TOLVO_TRY(create_folders(folder.parent_path()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return AppError::io_from_errno(errno);

  Key key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
  // Another process may have made the key first; that one stands.
  return write_file_replacing(path, bytes, {.mode = 0600, .keep_existing = true});
}

}  // namespace

DataProtection DataProtection::for_current_user() {
  fs::path home = user_data_home();
  if (home.empty()) return DataProtection(fs::path());
  return DataProtection(home / "tolvo-qrcode" / "settings.key");
}

bool DataProtection::is_protected(std::string_view stored) { return stored.starts_with(kPrefix); }

Result<std::string> DataProtection::protect(std::string_view clear) const {
  if (sodium_init() < 0) return not_protected("libsodium could not be initialised");
  if (key_file_.empty()) return not_protected("no per-user folder for the settings key");
  auto key = read_key(key_file_);
  if (!key.ok()) return std::move(key).error();
  if (!key->has_value()) {
    if (Status made = create_key(key_file_); !made.ok()) {
      return key_file_failed(key_file_, made.error());
    }
    key = read_key(key_file_);
    if (!key.ok()) return std::move(key).error();
    if (!key->has_value()) return not_protected("the settings key file could not be created");
  }
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    clear.size());
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
                        sealed.data(), (*key)->bytes.data());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return std::string(kPrefix) + text;
}

std::optional<std::string> DataProtection::unprotect(std::string_view stored) const {
  if (!is_protected(stored) || key_file_.empty() || sodium_init() < 0) return std::nullopt;
  std::string_view encoded = stored.substr(kPrefix.size());
  std::vector<unsigned char> sealed(encoded.size() / 4 * 3 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                        &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != encoded.data() + encoded.size() ||
      size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  auto key = read_key(key_file_);
  if (!key.ok() || !key->has_value()) return std::nullopt;
  std::string clear(size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 sealed.data() + crypto_secretbox_NONCEBYTES,
                                 size - crypto_secretbox_NONCEBYTES, sealed.data(),
                                 (*key)->bytes.data()) != 0) {
    return std::nullopt;
  }
  if (!is_valid_utf8(clear)) return std::nullopt;
  return clear;
}

}  // namespace tolvo::platform
