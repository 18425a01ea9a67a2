// Credential protection with a real key file in a temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "platform/data_protection.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

using platform::DataProtection;
using testing::TempDir;

// Returns only the permission bits. A failing stat is recorded as a test failure and then yields 0
// from the zero-initialised struct.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(DataProtection, KeyIsMadeOnceWithPrivateModes) {
  TempDir tmp;
  DataProtection protection(tmp / "share" / "tolvo-qrcode" / "settings.key");
  // With no key file yet, even a value carrying the prefix cannot be opened.
  EXPECT_FALSE(protection.unprotect("enc:v1:AAAA").has_value());
  EXPECT_FALSE(std::filesystem::exists(protection.key_file()));  // reading never makes a key

  auto sealed = protection.protect("s3cret");
  ASSERT_TRUE(sealed.ok()) << sealed.error().display();
  // A sealed value starts with the enc:v1: prefix, and is_protected recognises it.
  EXPECT_EQ(sealed->rfind("enc:v1:", 0), 0u);
  EXPECT_TRUE(DataProtection::is_protected(*sealed));
  // The key file holds 32 bytes, with read and write for the owner only. It sits in a folder only
  // the owner can enter.
  EXPECT_EQ(std::filesystem::file_size(protection.key_file()), 32u);
  EXPECT_EQ(mode_of(protection.key_file()), 0600u);
  EXPECT_EQ(mode_of(protection.key_file().parent_path()), 0700u);
  EXPECT_EQ(protection.unprotect(*sealed), std::optional<std::string>("s3cret"));

  // The key bytes are read before a second protect and compared after it, proving the existing key
  // is reused and not regenerated.
  std::ifstream in(protection.key_file(), std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(protection.protect("again").ok());
  std::ifstream in2(protection.key_file(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in2)), {}), key);
  // Only the key is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(protection.key_file().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(DataProtection, ValuesThatCannotBeOpened) {
  TempDir tmp;
  DataProtection mine(tmp / "a" / "settings.key");
  DataProtection other(tmp / "b" / "settings.key");
  auto sealed = mine.protect("s3cret").value();
  // Sealing through other creates a second, separate key file, so the value sealed by mine must
  // not open under it.
  ASSERT_TRUE(other.protect("x").ok());
  std::string flipped = sealed;
  // One changed character inside the encoded body must make the value unreadable.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // Also refused are an empty body, a body that is not base64, a value cut short by four
  // characters, and plain text without the prefix.
  for (const std::string& stored : {sealed /* under another key */, flipped, std::string("enc:v1:"),
                                    std::string("enc:v1:not base64!"),
                                    sealed.substr(0, sealed.size() - 4), std::string("s3cret")}) {
    SCOPED_TRACE(stored);
    EXPECT_FALSE(other.unprotect(stored).has_value());
  }
  EXPECT_FALSE(DataProtection::is_protected("s3cret"));
}

TEST(DataProtection, DamagedKeyFileIsRefusedNotReplaced) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "k");
  // A 5-byte key file, shorter than the 32 bytes a key takes.
  std::ofstream(tmp / "k" / "settings.key") << "short";
  DataProtection protection(tmp / "k" / "settings.key");
  auto sealed = protection.protect("s3cret");
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().kind(), AppError::Kind::Io);
  // The damaged file keeps its 5 bytes, so it was not overwritten with a new key.
  EXPECT_EQ(std::filesystem::file_size(tmp / "k" / "settings.key"), 5u);
}

// The key file's refusals were English ("the settings key file is damaged", "Permission denied
// (os error 13)"); they are Korean now, and name the key file.
TEST(DataProtection, AKeyFileThatCannotServeIsNamedInKorean) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "damaged");
  std::ofstream(tmp / "damaged" / "settings.key") << "short";
  // A plain file named blocked stands where the key's folder would have to be created.
  std::ofstream(tmp / "blocked") << "a file where the key's folder should be";
  const struct {
    std::filesystem::path key_file;
    std::string message;
  } cases[] = {
      {tmp / "damaged" / "settings.key",
       "설정 키 파일이 손상되어 자격 증명을 보호하지 못했습니다: " +
           (tmp / "damaged" / "settings.key").string()},
      {tmp / "blocked" / "k" / "settings.key",
       "설정 키 파일을 읽거나 만들지 못해 자격 증명을 보호하지 못했습니다: " +
           (tmp / "blocked" / "k" / "settings.key").string() + " (Not a directory (os error 20))"},
  };
  for (const auto& c : cases) {
    auto sealed = DataProtection(c.key_file).protect("s3cret");
    ASSERT_FALSE(sealed.ok()) << c.key_file;
    EXPECT_EQ(sealed.error().kind(), AppError::Kind::Io) << c.key_file;
    // detail() carries the message naming the key file's path. In the blocked case it ends with
    // the operating system's error text in parentheses.
    EXPECT_EQ(sealed.error().detail(), c.message);
  }
}

TEST(DataProtection, ConcurrentFirstUsesAgreeOnOneKey) {
  TempDir tmp;
  DataProtection protection(tmp / "k" / "settings.key");
  std::vector<std::future<Result<std::string>>> sealed;
  for (int i = 0; i < 8; ++i) {
    // Eight threads protect at once on a key file that does not yet exist. Each result must then
    // open through the same object, so all of them settled on one key.
    sealed.push_back(std::async(std::launch::async, [&] { return protection.protect("v"); }));
  }
  for (auto& f : sealed) {
    auto text = f.get();
    ASSERT_TRUE(text.ok()) << text.error().display();
    EXPECT_EQ(protection.unprotect(*text), std::optional<std::string>("v"));
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Saves the current value if there is one, then sets the variable, or unsets it when value is
  // null.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the saved value, or unsets the variable if it had none before.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Points at the caller's string, which must outlive this object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataProtection, UserKeyFileFollowsXdgDataHome) {
  // HOME is fixed so the fallback path is known in advance.
  ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* xdg;
    const char* key_file;
  };
  const Case cases[] = {
      {"/x/y", "/x/y/tolvo-qrcode/settings.key"},
      {nullptr, "/home/someone/.local/share/tolvo-qrcode/settings.key"},
      {"", "/home/someone/.local/share/tolvo-qrcode/settings.key"},
      {"relative", "/home/someone/.local/share/tolvo-qrcode/settings.key"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    // Only an absolute XDG_DATA_HOME is used directly. An unset, empty or relative value falls
    // back to .local/share under HOME.
    EXPECT_EQ(DataProtection::for_current_user().key_file(), c.key_file);
  }
}

}  // namespace
}  // namespace tolvo
