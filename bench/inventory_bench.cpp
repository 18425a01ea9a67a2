// Registration and listing costs against a floor measured in the same run.
//
// create_inventory_batch of 500 into a database already holding 0, 10,000 and 100,000 items, and
// get_inventory_list of 10,000 and 100,000 items. Each is measured beside its floor: the same
// rows written (one autocommit insert per item and per history entry, as the service commits
// them) or read with plain prepared SQLite statements on one connection opened like the pool's.
// The next-number query, which scans every item once per automatic registration, is measured on
// its own. Ratios are printed after the run. Run it through scripts/bench, never as a test.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/inventory_cmd.h"
#include "json/node.h"
#include "services/app_state.h"

namespace {

namespace fs = std::filesystem;
using tolvo::AppState;

constexpr int kBatch = 500;

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
  }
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
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; "
                     "PRAGMA busy_timeout = 10000;",
                     nullptr, nullptr, nullptr),
        db, "pragmas");
  return db;
}

const char* kInsertItem =
    "INSERT INTO inventory_item (item_name, item_type, item_size, department_name, is_new, "
    "asset_code, inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, "
    "public_url, created_at, updated_at, synced_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const char* kInsertHistory =
    "INSERT INTO inventory_history (qr_token, event_type, status_code, location_text, note, "
    "quantity_delta, mobile_change_id, created_at) VALUES (?,?,?,?,?,?,?,?)";

// Writes one QR item and its "created" entry with the floor's statements.
void write_row(Stmt& item, Stmt& history, sqlite3_int64 n, const std::string& token_prefix) {
  std::string token = fmt::format("{}{:012x}", token_prefix, n);
  std::string stamp = fmt::format("2026-01-01T00:00:00.{:06}Z", n % 1000000);
  item.text(1, "노트북");
  item.text(2, "전산");
  item.text(3, "");
  item.text(4, "총무팀");
  item.integer(5, 1);
  item.text(6, fmt::format("QR-{:06}", n));
  item.integer(7, 1);
  item.integer(8, 0);
  item.text(9, "");
  item.text(10, "");
  item.text(11, token);
  item.text(12, "corvatile://inventory/" + token);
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

// A data folder holding `items` QR items (codes QR-000001...), built once per size and shared by
// every benchmark of that size.
struct Store {
  fs::path dir;
  std::shared_ptr<AppState> state;
  sqlite3* floor = nullptr;  // the floor's own connection
  sqlite3_int64 seeded_max_id = 0;

  // Removes what a timed run added and checkpoints the WAL, so each run starts from the same
  // database and no run pays for a checkpoint that an earlier one made due.
  void trim_to_seed() const {
    std::string sql = fmt::format(
        "DELETE FROM inventory_history WHERE id > {0}; DELETE FROM inventory_item WHERE id > {0};"
        "PRAGMA wal_checkpoint(TRUNCATE);",
        seeded_max_id);
    check(sqlite3_exec(floor, sql.c_str(), nullptr, nullptr, nullptr), floor, "trim");
  }
};

std::map<int, std::unique_ptr<Store>>& stores() {
  static std::map<int, std::unique_ptr<Store>> all;
  return all;
}

// Closes every store and removes its folder.
void remove_stores() {
  for (auto& [items, store] : stores()) {
    sqlite3_close(store->floor);
    store->state.reset();
    std::error_code ignored;
    fs::remove_all(store->dir, ignored);
  }
  stores().clear();
}

Store& store_with(int items) {
  auto& slot = stores()[items];
  if (slot) return *slot;
  auto s = std::make_unique<Store>();
  std::string pattern = (fs::temp_directory_path() / "tolvo-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  s->dir = pattern;
  auto state = AppState::create(s->dir / "data");
  if (!state.ok()) throw std::runtime_error(state.error().display());
  s->state = std::move(state).value();
  s->floor = open_like_pool(s->state->db_path);
  check(sqlite3_exec(s->floor, "BEGIN", nullptr, nullptr, nullptr), s->floor, "begin");
  {
    Stmt item(s->floor, kInsertItem);
    Stmt history(s->floor, kInsertHistory);
    for (sqlite3_int64 n = 1; n <= items; ++n) write_row(item, history, n, "seed");
  }
  check(sqlite3_exec(s->floor, "COMMIT", nullptr, nullptr, nullptr), s->floor, "commit");
  s->seeded_max_id = items;
  s->trim_to_seed();
  slot = std::move(s);
  return *slot;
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

void BM_CreateBatch500(benchmark::State& bench) {
  Store& store = store_with(static_cast<int>(bench.range(0)));
  const auto req = batch_request();
  for (auto _ : bench) {
    auto items = store.state->inventory_service.create_batch(req, kBatch);
    if (!items.ok()) bench.SkipWithError(items.error().display().c_str());
    bench.PauseTiming();
    store.trim_to_seed();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * kBatch);
}

void BM_CreateBatch500Floor(benchmark::State& bench) {
  Store& store = store_with(static_cast<int>(bench.range(0)));
  Stmt item(store.floor, kInsertItem);
  Stmt history(store.floor, kInsertHistory);
  sqlite3_int64 serial = 0;
  for (auto _ : bench) {
    for (int i = 0; i < kBatch; ++i) write_row(item, history, ++serial, "bnch");
    bench.PauseTiming();
    store.trim_to_seed();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * kBatch);
}

void BM_NextAssetNumber(benchmark::State& bench) {
  Store& store = store_with(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    auto n = store.state->inventory_service.inventory_repo.max_asset_number_with_prefix("QR-");
    benchmark::DoNotOptimize(n);
  }
}

void BM_ListCommand(benchmark::State& bench) {
  Store& store = store_with(static_cast<int>(bench.range(0)));
  const nlohmann::json args = {{"filter", nlohmann::json::object()}};
  for (auto _ : bench) {
    tolvo::CallArgs call("get_inventory_list", args);
    auto reply = tolvo::inventory_cmd::get_inventory_list(call, store.state.get());
    if (!reply.ok) bench.SkipWithError(reply.body.c_str());
    benchmark::DoNotOptimize(reply.body.data());
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

void BM_ListRepo(benchmark::State& bench) {
  Store& store = store_with(static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    auto items = store.state->inventory_service.inventory_repo.list({});
    if (!items.ok()) bench.SkipWithError(items.error().display().c_str());
    benchmark::DoNotOptimize(items);
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

void BM_ListFloor(benchmark::State& bench) {
  Store& store = store_with(static_cast<int>(bench.range(0)));
  Stmt select(store.floor, "SELECT * FROM inventory_item  ORDER BY updated_at DESC, id DESC");
  for (auto _ : bench) {
    // The same rows read into owned values, every column as its stored type.
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* s = select.get();
    int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<std::string> row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
          row.push_back(std::to_string(sqlite3_column_int64(s, c)));
        } else {
          const auto* t = sqlite3_column_text(s, c);
          row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_reset(s);
    benchmark::DoNotOptimize(rows);
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

BENCHMARK(BM_CreateBatch500)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_CreateBatch500Floor)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_NextAssetNumber)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListCommand)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRepo)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nratio to the floor (same run, same rows):\n");
    auto ratio = [&](const std::string& what, const std::string& floor) {
      auto a = times_.find(what);
      auto b = times_.find(floor);
      if (a == times_.end() || b == times_.end() || b->second <= 0) return;
      std::printf("  %-36s %10.2f  vs %-30s %10.2f  ratio %6.2f\n", what.c_str(), a->second,
                  floor.c_str(), b->second, a->second / b->second);
    };
    for (const char* n : {"0", "10000", "100000"}) {
      ratio(fmt::format("BM_CreateBatch500/{}/iterations:5", n),
            fmt::format("BM_CreateBatch500Floor/{}/iterations:5", n));
    }
    for (const char* n : {"10000", "100000"}) {
      ratio(fmt::format("BM_ListCommand/{}", n), fmt::format("BM_ListFloor/{}", n));
      ratio(fmt::format("BM_ListRepo/{}", n), fmt::format("BM_ListFloor/{}", n));
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  remove_stores();
  benchmark::Shutdown();
  return 0;
}
