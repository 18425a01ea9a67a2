// Time and peak memory of storing pictures: the bombs whose headers claim billions of pixels
// (which must be refused at once), and large but real pictures (which must stay bounded).
//
// Each case runs in a child process of its own, from a file and from bytes; the peak resident
// memory is measured from just before the store call (/proc/self/clear_refs resets the peak), so
// the fixture's own bytes do not count. Run it through scripts/bench, never as a test.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vips/vips.h>

#include "services/photo_service.h"
#include "support/picture_bombs.h"
#include "support/pictures.h"

namespace {

namespace fs = std::filesystem;
using tolvo::services::PhotoService;
using tolvo::testing::Bytes;

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
  }
  return -1;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Case {
  std::string name;
  std::string ext;
  std::function<Bytes()> make;
};

// Stores one picture and prints a line: outcome, seconds, peak MiB above the start.
void measure(const Case& c, bool from_file, const fs::path& dir) {
  Bytes bytes = c.make();
  const fs::path source = dir / fmt::format("{}.{}", c.name, c.ext);
  if (from_file) {
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Bytes().swap(bytes);
  }
  PhotoService service(dir / "uploads");
  const long base = status_kib("VmRSS:");
  reset_peak();
  const auto start = std::chrono::steady_clock::now();
  auto stored = from_file ? service.store(source.string(), "0123456789abcdef")
                          : service.store_bytes(bytes, "0123456789abcdef");
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  const std::string outcome = stored.ok() ? "stored " + *stored : stored.error().display();
  std::printf("%-18s %-5s %8.3f s %8.1f MiB  %s\n", c.name.c_str(), from_file ? "file" : "bytes",
              secs, double(peak - base) / 1024.0, outcome.c_str());
}

// Each measurement in a fresh process (this program again), so peaks and crashes stay apart.
void run_child(const char* self, const std::string& name, bool from_file, const fs::path& dir) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--one", name.c_str(), from_file ? "file" : "bytes", dir.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("%-18s %-5s died: %s\n", name.c_str(), from_file ? "file" : "bytes",
                WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit status");
  }
}

Bytes encoded(const char* suffix, int width, int height) {
  return tolvo::testing::encode_picture(suffix, {.width = width, .height = height});
}

std::vector<Case> all_cases() {
  using namespace tolvo::testing;
  std::vector<Case> cases;
  for (auto& bomb : picture_bombs()) {
    cases.push_back({bomb.name, bomb.ext, [bytes = bomb.bytes] { return bytes; }});
  }
  cases.push_back({"jpeg_4000x3000", "jpg", [] { return encoded(".jpg", 4000, 3000); }});
  cases.push_back({"jpeg_12000x9000", "jpg", [] { return encoded(".jpg", 12000, 9000); }});
  // A portrait as a camera stores it, turned by its orientation tag: only the shrunk picture is
  // held whole to turn it.
  cases.push_back({"jpeg_12000x9000_r6", "jpg", [] {
                     return tolvo::testing::encode_picture(
                         ".jpg", {.width = 12000, .height = 9000, .orientation = 6});
                   }});
  cases.push_back({"png_14000x14000", "png", [] { return black_png(14000, 14000); }});
  cases.push_back({"gif_8000x6000", "gif", [] { return encoded(".gif", 8000, 6000); }});
  cases.push_back({"webp_12000x9000", "webp", [] { return encoded(".webp", 12000, 9000); }});
  cases.push_back({"tiff_12000x9000", "tif", [] { return encoded(".tif", 12000, 9000); }});
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> cases = all_cases();
  if (argc == 5 && std::strcmp(argv[1], "--one") == 0) {
    for (const auto& c : cases) {
      if (c.name == argv[2]) measure(c, std::strcmp(argv[3], "file") == 0, argv[4]);
    }
    return 0;
  }
  const fs::path dir = fs::temp_directory_path() / fmt::format("tolvo-photo-bench-{}", getpid());
  fs::create_directories(dir);
  std::printf("%-18s %-5s %10s %12s  %s\n", "picture", "from", "time", "peak", "outcome");
  for (const auto& c : cases) {
    run_child("/proc/self/exe", c.name, true, dir);
    run_child("/proc/self/exe", c.name, false, dir);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
