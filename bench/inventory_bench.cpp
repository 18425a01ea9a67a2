// The program's costs at scale, each beside a floor measured in the same run, interleaved
// (program, floor, program, floor, ...) so that a noisy machine moves both alike:
//
// - batch: create_inventory_batch of 500 into 0, 10,000 and 100,000 items, against the same rows
//   written with plain prepared SQLite statements and the same commits (one transaction per item
//   holding its row and its "created" entry); and the batch at 100,000 against the batch at 0.
// - import: import_inventory_excel of a 5,000-row workbook (no pictures, QR and stock rows, a few
//   with codes of their own) into 0 and 100,000 items, against the same SQLite floor for its
//   rows, and against the same 5,000 requests registered through the service without the
//   workbook (what reading the workbook adds).
// - list: tolvo-invoke get_inventory_list of 100,000 items against sqlite3 -json running the same
//   SELECT, both as child processes writing into a pipe: wall time and peak memory (maxrss),
//   with the reply's size and the peak of a tolvo-invoke whose reply is tiny.
// - QR: regenerate_all_qr_images of 1,000 QR items against the plain libraries: the same items
//   read with SQLite, each drawn with one libqrencode call and one libpng call into a file.
// - export: tolvo-invoke export_inventory_excel of 5,000 and 50,000 items sharing 12 photos
//   against the plain library writing the same rows and pictures (this program again, in a
//   child of its own), both under GNU time: time per item and peak memory at both sizes, so that
//   the growth from 5,000 to 50,000 shows. Then 5,000 items with 5,000 distinct photos, the
//   workbook some 1.3 GB: peak memory, the bytes each side wrote to disk (the workbook once,
//   not copied, and the part files) and the largest temporary file each had at any moment.
//
// Each figure is the median of the rounds, as wall time and as CPU time (user + sys, of this
// process and the children it waited for, with their minor page faults); the ratio is program over
// floor, as the ratio of the medians and as the median of each round's own ratio. Run it through
// scripts/bench (never as a test): --rounds=N (default 5), --only=GROUP (that group alone: batch,
// import, list, qr or export).
#include <fcntl.h>
#include <png.h>
#include <qrencode.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/excel_cmd.h"
#include "commands/inventory_cmd.h"
#include "commands/maintenance_cmd.h"
#include "json/node.h"
#include "lib/file_io.h"
#include "lib/file_name.h"
#include "services/app_state.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tolvo::services::AppState;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 500;
constexpr int kImportRows = 5000;
constexpr int kQrItems = 1000;
constexpr int kExportPhotos = 12;

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
  }
}

void exec(sqlite3* db, const std::string& sql) {
  check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, sql.c_str());
}

// One prepared statement, reset and cleared for each use.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    check(sqlite3_prepare_v2(db, sql, -1, &s_, nullptr), db, sql);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* get() const { return s_; }
  void text(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void integer(int i, sqlite3_int64 v) { sqlite3_bind_int64(s_, i, v); }
  void run() {
    check(sqlite3_step(s_), db_, "step");
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// A connection opened as the pool opens its own.
sqlite3* open_like_pool(const fs::path& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(
            path.c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
            nullptr),
        db, "open");
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 10000;");
  return db;
}

const char* kInsertItem =
    "INSERT INTO inventory_item (item_name, item_type, item_size, department_name, is_new, "
    "asset_code, inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, "
    "public_url, created_at, updated_at, synced_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const char* kInsertHistory =
    "INSERT INTO inventory_history (qr_token, event_type, status_code, location_text, note, "
    "quantity_delta, mobile_change_id, created_at) VALUES (?,?,?,?,?,?,?,?)";

// 16 hexadecimal digits that look as random as the program's tokens (which land all over the
// token indexes), but are the same on every run: splitmix64 of the row's number and a salt.
std::string token_for(std::uint64_t n, std::uint64_t salt) {
  std::uint64_t z = n + salt * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return fmt::format("{:016x}", z ^ (z >> 31));
}

// Writes one item and its "created" entry with the floor's statements.
void write_row(Stmt& item, Stmt& history, sqlite3_int64 n, std::uint64_t salt, bool qr = true) {
  std::string token = token_for(static_cast<std::uint64_t>(n), salt);
  std::string stamp = fmt::format("2026-01-01T00:00:00.{:06}Z", n % 1000000);
  item.text(1, "노트북");
  item.text(2, "전산");
  item.text(3, "");
  item.text(4, "총무팀");
  item.integer(5, 1);
  item.text(6, fmt::format("{}{:06}", qr ? "QR-" : "STK-", n));
  item.integer(7, 1);
  item.integer(8, 0);
  item.text(9, "");
  item.text(10, "");
  item.text(11, token);
  item.text(12, qr ? "corvatile://inventory/" + token : "");
  item.text(13, stamp);
  item.text(14, stamp);
  sqlite3_bind_null(item.get(), 15);
  item.run();
  history.text(1, token);
  history.text(2, "created");
  history.text(3, "stored");
  history.text(4, "총무팀");
  history.text(5, "신규 등록");
  history.integer(6, 1);
  history.text(7, "");
  history.text(8, stamp);
  history.run();
}

// The floor of `rows` registrations: each its own transaction with its row and its entry, as
// the program commits them.
void floor_registrations(sqlite3* db, int rows, sqlite3_int64& serial, bool all_qr) {
  Stmt item(db, kInsertItem);
  Stmt history(db, kInsertHistory);
  Stmt begin(db, "BEGIN IMMEDIATE");
  Stmt commit(db, "COMMIT");
  for (int i = 0; i < rows; ++i) {
    begin.run();
    ++serial;
    write_row(item, history, serial, 2, all_qr || serial % 2 == 0);
    commit.run();
  }
}

// A data folder holding `items` items (QR codes QR-000001...), built once per size.
struct Store {
  fs::path dir;
  std::shared_ptr<AppState> state;
  sqlite3* floor = nullptr;  // the floor's own connection
  sqlite3_int64 seeded_max_id = 0;
  sqlite3_int64 serial = 0;

  // Removes what a timed run added and checkpoints the WAL, so each run starts from the same
  // database and no run pays for a checkpoint that an earlier one made due.
  void trim_to_seed() const {
    exec(floor, fmt::format("DELETE FROM inventory_history WHERE id > {0};"
                            "DELETE FROM inventory_item WHERE id > {0};"
                            "PRAGMA wal_checkpoint(TRUNCATE);",
                            seeded_max_id));
  }
};

std::map<int, std::unique_ptr<Store>>& stores() {
  static std::map<int, std::unique_ptr<Store>> all;
  return all;
}

void remove_stores() {
  for (auto& [items, store] : stores()) {
    sqlite3_close(store->floor);
    store->state.reset();
    std::error_code ignored;
    fs::remove_all(store->dir, ignored);
  }
  stores().clear();
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "tolvo-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

Store& store_with(int items) {
  auto& slot = stores()[items];
  if (slot) return *slot;
  auto s = std::make_unique<Store>();
  s->dir = make_temp_dir();
  auto state = AppState::create(s->dir / "data");
  if (!state.ok()) throw std::runtime_error(state.error().display());
  s->state = std::move(state).value();
  s->floor = open_like_pool(s->state->db_path);
  exec(s->floor, "BEGIN");
  {
    Stmt item(s->floor, kInsertItem);
    Stmt history(s->floor, kInsertHistory);
    for (sqlite3_int64 n = 1; n <= items; ++n) write_row(item, history, n, 1);
  }
  exec(s->floor, "COMMIT");
  s->seeded_max_id = items;
  s->trim_to_seed();
  slot = std::move(s);
  return *slot;
}

tolvo::dispatch::CallArgs call(const char* command, const nlohmann::json& args) {
  return tolvo::dispatch::CallArgs(command, args);
}

tolvo::NewInventoryRequest batch_request() {
  tolvo::NewInventoryRequest req;
  req.item_name = "노트북";
  req.item_type = "전산";
  req.department_name = "총무팀";
  req.is_new = true;
  req.inbound_quantity = 1;
  req.generate_qr = true;
  return req;
}

// The import's rows: half QR, half stock; every 50th row brings a code of its own.
struct ImportRow {
  std::string name, type, dept, size, mode, code;
};

std::vector<ImportRow> import_rows() {
  std::vector<ImportRow> rows;
  for (int i = 0; i < kImportRows; ++i) {
    rows.push_back({fmt::format("품목 {}", i), i % 3 == 0 ? "전산" : "가구", "총무팀",
                    fmt::format("{}x{}", 10 + i % 7, 20 + i % 5), i % 2 == 0 ? "QR" : "수량",
                    i % 50 == 49 ? fmt::format("OWN-{:05}", i) : ""});
  }
  return rows;
}

fs::path write_import_workbook(const fs::path& dir) {
  const fs::path path = dir / "import.xlsx";
  lxw_workbook* book = workbook_new(path.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "등록서식");
  const char* headers[] = {"품목명", "품목분류", "입고부서", "입고수량",
                           "사이즈", "관리방식", "자산코드"};
  for (int c = 0; c < 7; ++c) worksheet_write_string(sheet, 0, c, headers[c], nullptr);
  int r = 1;
  for (const auto& row : import_rows()) {
    worksheet_write_string(sheet, r, 0, row.name.c_str(), nullptr);
    worksheet_write_string(sheet, r, 1, row.type.c_str(), nullptr);
    worksheet_write_string(sheet, r, 2, row.dept.c_str(), nullptr);
    worksheet_write_number(sheet, r, 3, 1, nullptr);
    worksheet_write_string(sheet, r, 4, row.size.c_str(), nullptr);
    worksheet_write_string(sheet, r, 5, row.mode.c_str(), nullptr);
    if (!row.code.empty()) worksheet_write_string(sheet, r, 6, row.code.c_str(), nullptr);
    ++r;
  }
  if (workbook_close(book) != LXW_NO_ERROR) throw std::runtime_error("workbook_close");
  return path;
}

// A child process whose standard output is drained into a count of bytes. It runs under GNU
// time, which reports the child's own peak: a child spawned from this process directly would
// report this process's resident size as its peak, since exec keeps the high-water mark of the
// memory it replaces. GNU time also gives the bytes it wrote to files on disk (its file system
// outputs: every page it dirtied, also of a file removed before it reached the disk).
struct ChildRun {
  double seconds = 0;
  long max_rss_kib = 0;
  std::uintmax_t written_bytes = 0;
  std::size_t out_bytes = 0;
  std::uintmax_t largest_temp_bytes = 0;  // of the folders watched, see TempWatch
};

// The largest file in `folders` while GNU time's child (the program measured) runs, looked at
// every millisecond: the files it has open there (also those it removed at once, as the
// workbook library does with its part files) and the files the folders hold; and the files it
// has open whose path begins with one of `open_prefixes` (the part files in the scratch folder
// beside a workbook, which has a name of its own each time).
class TempWatch {
 public:
  TempWatch(pid_t time_pid, std::vector<fs::path> folders, std::vector<std::string> open_prefixes)
      : time_pid_(time_pid),
        folders_(std::move(folders)),
        open_prefixes_(std::move(open_prefixes)),
        thread_([this] { watch(); }) {}
  ~TempWatch() {
    stop_ = true;
    thread_.join();
  }
  TempWatch(const TempWatch&) = delete;
  TempWatch& operator=(const TempWatch&) = delete;
  std::uintmax_t largest() const { return largest_; }

 private:
  bool watched(std::string path) const {
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    for (const auto& folder : folders_) {
      if (path.starts_with(folder.string() + "/")) return true;
    }
    for (const auto& prefix : open_prefixes_) {
      if (path.starts_with(prefix)) return true;
    }
    return false;
  }
  void look_once() {
    std::error_code ec;
    for (const auto& folder : folders_) {
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A file removed since it was listed has no size (file_size gives -1).
        std::error_code gone;
        const std::uintmax_t size = it->is_regular_file(gone) ? it->file_size(gone) : 0;
        if (!gone) largest_ = std::max(largest_.load(), size);
      }
    }
    std::string children;
    if (FILE* f = std::fopen(fmt::format("/proc/{0}/task/{0}/children", time_pid_).c_str(), "r")) {
      char buf[64] = {};
      if (std::fgets(buf, sizeof buf, f) != nullptr) children = buf;
      std::fclose(f);
    }
    const pid_t pid = static_cast<pid_t>(std::atol(children.c_str()));
    if (pid <= 0) return;
    const fs::path fds = fmt::format("/proc/{}/fd", pid);
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      if (!watched(fs::read_symlink(it->path(), ignored).string())) continue;
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        largest_ =
            std::max<std::uintmax_t>(largest_.load(), static_cast<std::uintmax_t>(st.st_size));
      }
    }
  }
  void watch() {
    while (!stop_) {
      look_once();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  pid_t time_pid_;
  std::vector<fs::path> folders_;
  std::vector<std::string> open_prefixes_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uintmax_t> largest_{0};
  std::thread thread_;
};

ChildRun run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::vector<fs::path>& watched_folders = {},
                   const std::vector<std::string>& watched_open_prefixes = {}) {
  static const fs::path peak_file =
      fs::temp_directory_path() / fmt::format("tolvo-bench-peak-{}", getpid());
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& e : env) env_strings.push_back(e);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M %O", "-o", peak_file.string()};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) throw std::runtime_error(fmt::format("spawn {}", argv[0]));
  std::optional<TempWatch> watch;
  if (!watched_folders.empty()) watch.emplace(pid, watched_folders, watched_open_prefixes);
  static char buf[1 << 16];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) run.out_bytes += static_cast<std::size_t>(n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (watch) {
    run.largest_temp_bytes = watch->largest();
    watch.reset();
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(fmt::format("{} failed", argv[0]));
  }
  if (FILE* f = std::fopen(peak_file.c_str(), "r")) {
    unsigned long long blocks = 0;
    if (std::fscanf(f, "%ld %llu", &run.max_rss_kib, &blocks) != 2) run.max_rss_kib = 0;
    run.written_bytes = blocks * 512;  // GNU time counts outputs in 512-byte blocks
    std::fclose(f);
  }
  std::error_code ignored;
  fs::remove(peak_file, ignored);
  return run;
}

// The QR floor: one libqrencode call and one libpng call per image, the same pixels as the
// program draws (modules of ceil(600 / (n + 8)) pixels, a quiet zone of four), one file each.
void floor_draw_qr(const std::string& token, const fs::path& file) {
  QRcode* code = QRcode_encodeString(token.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) throw std::runtime_error("QRcode_encodeString");
  const int n = code->width;
  const int modules = n + 8;
  const int s = std::max(1, (600 + modules - 1) / modules);
  const int side = modules * s;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side, 255);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if ((code->data[y * n + x] & 1) == 0) continue;
      for (int dy = 0; dy < s; ++dy) {
        unsigned char* row =
            pixels.data() + static_cast<std::size_t>((y + 4) * s + dy) * side + (x + 4) * s;
        std::fill(row, row + s, 0);
      }
    }
  }
  QRcode_free(code);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(size);
  if (!png_image_write_to_memory(&image, buffer.get(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("png_image_write_to_memory");
  }
  png_image_free(&image);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("fopen");
  std::fwrite(buffer.get(), 1, size, f);
  std::fclose(f);
}

// The export floor, run as `inventory_bench --export-floor DB OUT` in a child: the rows of the
// export read with SQLite and written with the plain library, with the program's formats, heights
// and widths, each photo handed over by its file name (under the data folder, as stored) with one
// fixed scale. What the library alone must do for the same workbook.
int export_floor(const fs::path& db_path, const fs::path& out) {
  sqlite3* db = open_like_pool(db_path);
  lxw_workbook* book = workbook_new(out.c_str());
  lxw_worksheet* sheet = workbook_add_worksheet(book, "재고목록");
  lxw_format* header = workbook_add_format(book);
  format_set_bold(header);
  format_set_font_color(header, 0xFFFFFF);
  format_set_pattern(header, LXW_PATTERN_SOLID);
  format_set_bg_color(header, 0x1F4E79);
  format_set_border(header, LXW_BORDER_THIN);
  format_set_align(header, LXW_ALIGN_CENTER);
  format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
  lxw_format* data = workbook_add_format(book);
  format_set_border(data, LXW_BORDER_THIN);
  format_set_align(data, LXW_ALIGN_VERTICAL_CENTER);
  const char* headers[] = {"자산코드", "품목명",   "품목분류", "사이즈", "입고부서",
                           "신품여부", "입고수량", "출고수량", "출고처", "QR토큰",
                           "공개URL",  "사진",     "생성일",   "수정일", "동기화일"};
  const double widths[] = {22, 24, 16, 10, 18, 8, 9, 9, 18, 24, 42, 18, 18, 18, 18};
  for (lxw_col_t c = 0; c < 15; ++c) worksheet_write_string(sheet, 0, c, headers[c], header);
  worksheet_set_row(sheet, 0, 22, nullptr);
  {
    Stmt select(db,
                "SELECT asset_code, item_name, item_type, item_size, department_name, is_new, "
                "inbound_quantity, outbound_quantity, outbound_to, qr_token, public_url, "
                "photo_path, created_at, updated_at, synced_at FROM inventory_item "
                "ORDER BY updated_at DESC, id DESC");
    auto text = [&select](int col) {
      const auto* t = sqlite3_column_text(select.get(), col);
      return t != nullptr ? reinterpret_cast<const char*>(t) : "";
    };
    const fs::path data_dir = db_path.parent_path();
    lxw_row_t row = 1;
    for (; sqlite3_step(select.get()) == SQLITE_ROW; ++row) {
      for (lxw_col_t c : {0, 1, 2, 3, 4, 8, 9, 10, 12, 13, 14}) {
        worksheet_write_string(sheet, row, c, text(c), data);
      }
      worksheet_write_string(sheet, row, 5, sqlite3_column_int(select.get(), 5) ? "Y" : "N", data);
      for (lxw_col_t c : {6, 7}) {
        worksheet_write_number(sheet, row, c, sqlite3_column_double(select.get(), c), data);
      }
      const std::string photo = text(11);
      if (photo.empty()) {
        worksheet_set_row(sheet, row, 20, nullptr);
        continue;
      }
      worksheet_set_row(sheet, row, 80, nullptr);
      worksheet_write_blank(sheet, row, 11, data);
      lxw_image_options options{};
      options.x_scale = options.y_scale = 0.07;
      const std::string alt = std::string(text(1)) + " 사진";
      options.description = const_cast<char*>(alt.c_str());
      worksheet_insert_image_opt(sheet, row, 11, (data_dir / photo).c_str(), &options);
    }
  }
  for (lxw_col_t c = 0; c < 15; ++c) worksheet_set_column(sheet, c, c, widths[c], nullptr);
  sqlite3_close(db);
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

// One program-and-floor pair: run() is timed, prepare() (before each run) is not.
struct Side {
  Side(std::string n, std::function<void()> p, std::function<void()> r)
      : name(std::move(n)), prepare(std::move(p)), run(std::move(r)) {}

  std::string name;
  std::function<void()> prepare;
  std::function<void()> run;
  std::vector<double> seconds;
  std::vector<double> user_seconds;  // CPU time of this process and the children it waited for
  std::vector<double> sys_seconds;
  std::vector<double> page_faults;  // minor ones, which an allocation's fresh pages cost
};

struct Pair {
  std::string group;
  Side program;
  Side floor;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct CpuTimes {
  double user = 0;
  double sys = 0;
  long faults = 0;
};

double to_seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

CpuTimes cpu_times() {
  CpuTimes times;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    times.user += to_seconds(usage.ru_utime);
    times.sys += to_seconds(usage.ru_stime);
    times.faults += usage.ru_minflt;
  }
  return times;
}

void time_side(Side& side) {
  if (side.prepare) side.prepare();
  const CpuTimes cpu_start = cpu_times();
  const auto start = Clock::now();
  side.run();
  side.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  const CpuTimes cpu_end = cpu_times();
  side.user_seconds.push_back(cpu_end.user - cpu_start.user);
  side.sys_seconds.push_back(cpu_end.sys - cpu_start.sys);
  side.page_faults.push_back(static_cast<double>(cpu_end.faults - cpu_start.faults));
}

// The median over the rounds of program / floor, each round's two runs next to each other.
double median_ratio(const std::vector<double>& program, const std::vector<double>& floor) {
  std::vector<double> paired;
  for (std::size_t i = 0; i < program.size() && i < floor.size(); ++i) {
    if (floor[i] > 0) paired.push_back(program[i] / floor[i]);
  }
  return median(paired);
}

std::vector<double> sum(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> total(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) total[i] = a[i] + b[i];
  return total;
}

}  // namespace

// The groups that --only names, in the order they run.
constexpr std::array<std::string_view, 5> kGroups{"batch", "import", "list", "qr", "export"};

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--export-floor") return export_floor(argv[2], argv[3]);
  int rounds = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("--rounds=")) {
      rounds = std::max(1, std::stoi(arg.substr(9)));
    } else if (arg.starts_with("--only=") &&
               std::ranges::count(kGroups, std::string_view(arg).substr(7)) == 1) {
      only = arg.substr(7);
    } else {
      std::fprintf(stderr, "usage: %s [--rounds=N] [--only=batch|import|list|qr|export]\n",
                   argv[0]);
      return 2;
    }
  }
  auto wanted = [&](const char* group) { return only.empty() || only == group; };

  std::vector<Pair> pairs;
  std::vector<fs::path> scratch;

  // Batches of 500.
  for (int items : {0, 10000, 100000}) {
    if (!wanted("batch")) break;
    Store& store = store_with(items);
    const auto req = batch_request();
    auto reset = [&store] { store.trim_to_seed(); };
    pairs.push_back({"batch",
                     {fmt::format("batch of 500 into {}", items), reset,
                      [&store, req] {
                        auto done = store.state->inventory_service.create_batch(req, kBatch);
                        if (!done.ok()) throw std::runtime_error(done.error().display());
                      }},
                     {"plain SQLite, same rows and commits", reset,
                      [&store] { floor_registrations(store.floor, kBatch, store.serial, true); }}});
  }

  // The 5,000-row import.
  fs::path workbook;
  if (wanted("import")) {
    scratch.push_back(make_temp_dir());
    workbook = write_import_workbook(scratch.back());
    for (int items : {0, 100000}) {
      Store& store = store_with(items);
      auto reset = [&store] { store.trim_to_seed(); };
      auto import = [&store, workbook] {
        auto reply = tolvo::commands::excel_cmd::import_inventory_excel(
            call("import_inventory_excel", {{"path", workbook.string()}}), store.state.get());
        if (!reply.ok) throw std::runtime_error(reply.body);
      };
      pairs.push_back({"import",
                       {fmt::format("import of 5,000 rows into {}", items), reset, import},
                       {"plain SQLite, same rows and commits", reset, [&store] {
                          floor_registrations(store.floor, kImportRows, store.serial, false);
                        }}});
      if (items != 0) continue;
      // The same requests through the service alone: what the workbook adds.
      pairs.push_back({"import",
                       {"import of 5,000 rows into 0", reset, import},
                       {"the same 5,000 requests through the service", reset, [&store] {
                          for (const auto& row : import_rows()) {
                            tolvo::NewInventoryRequest req;
                            req.item_name = row.name;
                            req.item_type = row.type;
                            req.department_name = row.dept;
                            req.item_size = row.size;
                            req.inbound_quantity = 1;
                            req.asset_code = row.code;
                            req.generate_qr = row.mode == "QR";
                            (void)store.state->inventory_service.create(req);
                          }
                        }}});
    }
  }

  // The list of 100,000 items: the command as the window runs it, and tolvo-invoke as a
  // process (whose own start-up, measured alone, is mostly loading its libraries and the
  // schema check of every start).
  ChildRun list_run;
  std::vector<long> list_rss, floor_rss, base_rss;
  if (wanted("list")) {
    Store& store = store_with(100000);
    auto reset = [&store] { store.trim_to_seed(); };
    const std::vector<std::string> env = {"CORVATILE_DATA_DIR=" + store.state->data_dir.string(),
                                          "XDG_DATA_HOME=" + (store.dir / "xdg").string()};
    auto sqlite_json = [&store, &floor_rss] {
      auto run = run_child({"sqlite3", "-json", store.state->db_path.string(),
                            "SELECT * FROM inventory_item  ORDER BY updated_at DESC, id DESC"},
                           {});
      floor_rss.push_back(run.max_rss_kib);
    };
    pairs.push_back({"list",
                     {"get_inventory_list, 100,000 items", reset,
                      [&store] {
                        auto reply = tolvo::commands::inventory_cmd::get_inventory_list(
                            call("get_inventory_list", {{"filter", nlohmann::json::object()}}),
                            store.state.get());
                        if (!reply.ok) throw std::runtime_error(reply.body);
                      }},
                     {"sqlite3 -json of the same SELECT", reset, sqlite_json}});
    pairs.push_back({"list",
                     {"tolvo-invoke get_inventory_list, 100,000 items", reset,
                      [&list_run, &list_rss, env] {
                        list_run = run_child(
                            {TOLVO_INVOKE_PATH, "get_inventory_list", R"({"filter":{}})"}, env);
                        list_rss.push_back(list_run.max_rss_kib);
                      }},
                     {"sqlite3 -json of the same SELECT", reset, sqlite_json}});
    pairs.push_back({"list",
                     {"tolvo-invoke get_platform_info (its start-up alone)", reset,
                      [&base_rss, env] {
                        base_rss.push_back(
                            run_child({TOLVO_INVOKE_PATH, "get_platform_info"}, env).max_rss_kib);
                      }},
                     {"sqlite3 -json of the same SELECT", reset, sqlite_json}});
  }

  // Redrawing every QR file.
  if (wanted("qr")) {
    Store& store = store_with(kQrItems);
    const fs::path floor_dir = store.dir / "floor-qr";
    fs::create_directories(floor_dir);
    pairs.push_back(
        {"qr",
         {"regenerate_all_qr_images, 1,000 QR items", nullptr,
          [&store] {
            auto reply = tolvo::commands::maintenance_cmd::regenerate_all_qr_images(
                call("regenerate_all_qr_images", nlohmann::json::object()), store.state.get());
            if (!reply.ok) throw std::runtime_error(reply.body);
          }},
         {"libqrencode + libpng, one call each per image", nullptr, [&store, floor_dir] {
            // The files of the last run go first, as the program removes its own.
            std::vector<fs::path> old;
            for (const auto& entry : fs::directory_iterator(floor_dir)) old.push_back(entry.path());
            for (const auto& path : old) fs::remove(path);
            Stmt select(store.floor,
                        "SELECT qr_token, public_url FROM inventory_item  ORDER BY updated_at "
                        "DESC, id DESC");
            while (sqlite3_step(select.get()) == SQLITE_ROW) {
              const auto* url = sqlite3_column_text(select.get(), 1);
              if (url == nullptr || *url == '\0') continue;
              std::string token =
                  reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
              floor_draw_qr(token, floor_dir / (token + ".png"));
            }
          }}});
  }

  // The export of 5,000 and 50,000 items sharing 12 photos (of about 270 KB, as stored photos of
  // 1920 x 1440 at quality 75 are), each side a child process under GNU time.
  std::map<int, std::vector<long>> export_rss, export_floor_rss;
  std::vector<std::pair<std::size_t, int>> shared_photo_pairs;  // index in pairs, items
  std::uintmax_t photo_bytes = 0;
  // The export of 5,000 items whose photos are all distinct: each side's runs, the size of the
  // workbooks, and the photos' size.
  constexpr int kDistinctItems = 5000;
  std::vector<ChildRun> distinct_runs, distinct_floor_runs;
  std::uintmax_t distinct_book = 0, distinct_floor_book = 0, distinct_photo_bytes = 0;
  if (wanted("export")) {
    scratch.push_back(make_temp_dir());
    const fs::path photos = scratch.back();
    for (int k = 0; k < kExportPhotos; ++k) {
      const fs::path photo = photos / fmt::format("photo{}.jpg", k);
      run_child({"/usr/bin/convert", "-seed", std::to_string(k + 1), "-size", "1920x1440",
                 "plasma:fractal", "-quality", "75", photo.string()},
                {});
      photo_bytes += fs::file_size(photo);
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int items : {5000, 50000}) {
      Store& store = store_with(items);
      const fs::path uploads = store.state->photo_service.uploads_dir();
      fs::create_directories(uploads);
      for (int k = 0; k < kExportPhotos; ++k) {
        fs::copy_file(photos / fmt::format("photo{}.jpg", k),
                      uploads / fmt::format("photo{}.jpg", k),
                      fs::copy_options::overwrite_existing);
      }
      const std::string shared_photos = fmt::format(
          "UPDATE inventory_item SET photo_path = 'uploads/photo' || (id % {}) || '.jpg'",
          kExportPhotos);
      exec(store.floor, shared_photos);
      // The store of 5,000 serves the distinct photos too, which set their own paths.
      auto share = [&store, shared_photos] { exec(store.floor, shared_photos); };
      const std::vector<std::string> env = {"CORVATILE_DATA_DIR=" + store.state->data_dir.string(),
                                            "XDG_DATA_HOME=" + (store.dir / "xdg").string()};
      const std::string out = (store.dir / "export.xlsx").string();
      const std::string floor_out = (store.dir / "floor.xlsx").string();
      shared_photo_pairs.emplace_back(pairs.size(), items);
      pairs.push_back(
          {"export",
           {fmt::format("export_inventory_excel, {} items", items), share,
            [out, env, items, &export_rss] {
              export_rss[items].push_back(run_child({TOLVO_INVOKE_PATH, "export_inventory_excel",
                                                     nlohmann::json{{"path", out}}.dump()},
                                                    env)
                                              .max_rss_kib);
            }},
           {"plain libxlsxwriter, same rows and pictures", share,
            [self, &store, floor_out, items, &export_floor_rss] {
              export_floor_rss[items].push_back(
                  run_child({self, "--export-floor", store.state->db_path.string(), floor_out}, {})
                      .max_rss_kib);
            }}});
    }

    // Each of the 5,000 items with a photo of its own: the stored JPEGs again, each made a
    // distinct picture by a comment segment of its own after the start of image (the library
    // keeps one copy of pictures whose bytes are equal).
    Store& store = store_with(kDistinctItems);
    const fs::path uploads = store.state->photo_service.uploads_dir();
    for (int id = 1; id <= kDistinctItems; ++id) {
      auto bytes = tolvo::read_file(photos / fmt::format("photo{}.jpg", id % kExportPhotos));
      if (!bytes.ok()) throw std::runtime_error(bytes.error().display());
      const std::string note = fmt::format("distinct photo {}", id);
      std::string comment = "\xFF\xFE";
      comment += static_cast<char>((note.size() + 2) >> 8);
      comment += static_cast<char>((note.size() + 2) & 0xFF);
      comment += note;
      std::string& jpeg = bytes.value();
      jpeg.insert(2, comment);
      distinct_photo_bytes += jpeg.size();
      auto written = tolvo::write_file_replacing(uploads / fmt::format("distinct{}.jpg", id), jpeg);
      if (!written.ok()) throw std::runtime_error(written.error().display());
    }
    auto distinct = [&store] {
      exec(store.floor,
           "UPDATE inventory_item SET photo_path = 'uploads/distinct' || id || '.jpg'");
    };
    // Each side's temporary folders of its own, on the same disk as the workbook, watched.
    auto folders = [&store](const std::string& side) {
      std::vector<fs::path> made;
      for (const char* kind : {"tmp", "runtime"}) {
        made.push_back(store.dir / fmt::format("{}-{}", kind, side));
        fs::create_directories(made.back());
      }
      return made;
    };
    const std::vector<fs::path> program_folders = folders("program");
    const std::vector<fs::path> floor_folders = folders("floor");
    const std::vector<std::string> env = {"CORVATILE_DATA_DIR=" + store.state->data_dir.string(),
                                          "XDG_DATA_HOME=" + (store.dir / "xdg").string(),
                                          "TMPDIR=" + program_folders[0].string(),
                                          "XDG_RUNTIME_DIR=" + program_folders[1].string()};
    const fs::path out = store.dir / "distinct.xlsx";
    const fs::path floor_out = store.dir / "distinct-floor.xlsx";
    pairs.push_back(
        {"export",
         {fmt::format("export_inventory_excel, {} distinct photos", kDistinctItems), distinct,
          [out, env, program_folders, &distinct_runs, &distinct_book] {
            // The program's part files are made in the writer's scratch beside the workbook.
            distinct_runs.push_back(
                run_child({TOLVO_INVOKE_PATH, "export_inventory_excel",
                           nlohmann::json{{"path", out.string()}}.dump()},
                          env, program_folders,
                          {(out.parent_path() / tolvo::file_name::kScratchFolderPrefix).string()}));
            distinct_book = fs::file_size(out);
          }},
         {"plain libxlsxwriter, same rows and pictures", distinct,
          [self, &store, floor_out, floor_folders, &distinct_floor_runs, &distinct_floor_book] {
            distinct_floor_runs.push_back(run_child(
                {self, "--export-floor", store.state->db_path.string(), floor_out.string()},
                {"TMPDIR=" + floor_folders[0].string(),
                 "XDG_RUNTIME_DIR=" + floor_folders[1].string()},
                floor_folders));
            distinct_floor_book = fs::file_size(floor_out);
          }}});
  }

  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (auto& pair : pairs) {
      // A B, then B A: a machine that slows down or speeds up over a round moves both alike.
      if (round % 2 == 0) {
        time_side(pair.program);
        time_side(pair.floor);
      } else {
        time_side(pair.floor);
        time_side(pair.program);
      }
    }
  }
  for (auto& [items, store] : stores()) store->trim_to_seed();

  std::printf("\nmedian of %d interleaved rounds; ratio = program / floor\n", rounds);
  std::string group;
  std::map<std::string, double> program_median;
  double floor_median = 0;  // of sqlite3 -json
  for (auto& pair : pairs) {
    if (pair.group != group) std::printf("\n[%s]\n", (group = pair.group).c_str());
    const double a = median(pair.program.seconds);
    const double b = median(pair.floor.seconds);
    program_median[pair.program.name] = a;
    if (pair.floor.name == "sqlite3 -json of the same SELECT") floor_median = b;
    // The ratio of the medians, and the median of each round's own ratio (its two runs were
    // next to each other in time).
    std::printf("  %-52s %9.3f s\n  %-52s %9.3f s   ratio %5.2f (by round %5.2f)\n",
                pair.program.name.c_str(), a, pair.floor.name.c_str(), b, b > 0 ? a / b : 0.0,
                median_ratio(pair.program.seconds, pair.floor.seconds));
    // CPU (user + sys), which a busy machine disturbs less than the wall clock.
    const auto program_cpu = sum(pair.program.user_seconds, pair.program.sys_seconds);
    const auto floor_cpu = sum(pair.floor.user_seconds, pair.floor.sys_seconds);
    const double ca = median(program_cpu);
    const double cb = median(floor_cpu);
    std::printf(
        "    cpu: program %.3f s (user %.3f, sys %.3f), floor %.3f s (user %.3f, sys %.3f)   "
        "ratio %5.2f (by round %5.2f)\n    page faults: program %.0f, floor %.0f\n",
        ca, median(pair.program.user_seconds), median(pair.program.sys_seconds), cb,
        median(pair.floor.user_seconds), median(pair.floor.sys_seconds), cb > 0 ? ca / cb : 0.0,
        median_ratio(program_cpu, floor_cpu), median(pair.program.page_faults),
        median(pair.floor.page_faults));
  }
  auto scale_ratio = [&](const std::string& big, const std::string& small) {
    auto a = program_median.find(big);
    auto b = program_median.find(small);
    if (a == program_median.end() || b == program_median.end() || b->second <= 0) return;
    std::printf("  %s against %s: ratio %5.2f\n", big.c_str(), small.c_str(),
                a->second / b->second);
  };
  if (program_median.count("batch of 500 into 0") ||
      program_median.count("import of 5,000 rows into 0")) {
    std::printf("\n[scale]\n");
    scale_ratio("batch of 500 into 100000", "batch of 500 into 0");
    scale_ratio("batch of 500 into 10000", "batch of 500 into 0");
    scale_ratio("import of 5,000 rows into 100000", "import of 5,000 rows into 0");
  }
  auto mib = [](const std::vector<long>& kib) {
    return median(std::vector<double>(kib.begin(), kib.end())) / 1024;
  };
  if (!list_rss.empty()) {
    const double reply_mib = static_cast<double>(list_run.out_bytes) / (1 << 20);
    const double invoke = program_median["tolvo-invoke get_inventory_list, 100,000 items"];
    const double startup = program_median["tolvo-invoke get_platform_info (its start-up alone)"];
    std::printf("  tolvo-invoke less its start-up: %.3f s, ratio %5.2f to sqlite3 -json\n",
                invoke - startup, floor_median > 0 ? (invoke - startup) / floor_median : 0.0);
    std::printf(
        "\n[list memory]\n  reply %.1f MiB; tolvo-invoke peak %.1f MiB, %.1f MiB of it above its "
        "start-up alone (%.1f MiB): %.2f x the reply; sqlite3 -json peak %.1f MiB\n",
        reply_mib, mib(list_rss), mib(list_rss) - mib(base_rss), mib(base_rss),
        (mib(list_rss) - mib(base_rss)) / reply_mib, mib(floor_rss));
  }
  if (!export_rss.empty()) {
    std::printf("\n[export per item and memory] %d photos of %.0f KB on average\n", kExportPhotos,
                static_cast<double>(photo_bytes) / kExportPhotos / 1000);
    for (const auto& [index, items] : shared_photo_pairs) {
      const Pair& pair = pairs[index];
      std::printf(
          "  %6d items: %.1f us per item (floor %.1f); peak tolvo-invoke %.1f MiB, floor %.1f "
          "MiB\n",
          items, median(pair.program.seconds) / items * 1e6,
          median(pair.floor.seconds) / items * 1e6, mib(export_rss[items]),
          mib(export_floor_rss[items]));
    }
    scale_ratio("export_inventory_excel, 50000 items", "export_inventory_excel, 5000 items");
  }
  if (!distinct_runs.empty()) {
    auto median_of = [](const std::vector<ChildRun>& runs, auto field) {
      std::vector<double> values;
      for (const auto& run : runs) values.push_back(static_cast<double>(field(run)));
      return median(values);
    };
    auto rss = [&](const std::vector<ChildRun>& runs) {
      return median_of(runs, [](const ChildRun& r) { return r.max_rss_kib; }) / 1024;
    };
    auto written = [&](const std::vector<ChildRun>& runs) {
      return median_of(runs, [](const ChildRun& r) { return r.written_bytes; }) / (1 << 20);
    };
    auto largest = [&](const std::vector<ChildRun>& runs) {
      return median_of(runs, [](const ChildRun& r) { return r.largest_temp_bytes; }) / (1 << 20);
    };
    const double photo_mib = static_cast<double>(distinct_photo_bytes) / kDistinctItems / (1 << 20);
    std::printf(
        "\n[export of %d items with distinct photos] photos of %.2f MiB on average, %.0f MiB in "
        "all; workbook %.1f MiB (floor's %.1f MiB)\n",
        kDistinctItems, photo_mib, static_cast<double>(distinct_photo_bytes) / (1 << 20),
        static_cast<double>(distinct_book) / (1 << 20),
        static_cast<double>(distinct_floor_book) / (1 << 20));
    std::printf(
        "  peak memory: tolvo-invoke %.1f MiB, floor %.1f MiB: %.2f MiB above (%.1f photos)\n",
        rss(distinct_runs), rss(distinct_floor_runs), rss(distinct_runs) - rss(distinct_floor_runs),
        (rss(distinct_runs) - rss(distinct_floor_runs)) / photo_mib);
    std::printf(
        "  largest temporary file (TMPDIR, XDG_RUNTIME_DIR, the writer's scratch): tolvo-invoke "
        "%.2f MiB, floor %.2f "
        "MiB: %.2f MiB above\n",
        largest(distinct_runs), largest(distinct_floor_runs),
        largest(distinct_runs) - largest(distinct_floor_runs));
    std::printf(
        "  written to disk: tolvo-invoke %.1f MiB, floor %.1f MiB: %.2f times the workbook "
        "(floor %.2f)\n",
        written(distinct_runs), written(distinct_floor_runs),
        written(distinct_runs) / (static_cast<double>(distinct_book) / (1 << 20)),
        written(distinct_floor_runs) / (static_cast<double>(distinct_floor_book) / (1 << 20)));
  }
  remove_stores();
  for (const auto& dir : scratch) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  return 0;
}
