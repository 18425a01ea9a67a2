#include "db/pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "db/repositories/registration_state.h"
#include "lib/file_io.h"
#include "lib/mutex.h"
#include "lib/thread_annotations.h"

namespace tolvo::db {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// True when the last failure on `conn` was another connection's lock.
bool met_a_lock(const Connection& conn) {
  const int code = sqlite3_errcode(conn.get());
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// The PRAGMA batch, waiting for other connections' locks as long as the batch's busy wait.
// Switching a file to WAL takes its write lock, and a connection that meets another opener's
// lock there is not left to wait (SQLite fears a deadlock) but fails at once: two programs
// starting together on a new file meet so. Nothing after the failed statement has run, so the
// batch is simply run again.
Status run_pragmas(const Connection& conn) {
  const auto deadline = Clock::now() + kConnectionBusyWait;
  for (;;) {
    Status done = conn.execute(kConnectionPragmas);
    if (done.ok() || !met_a_lock(conn) || Clock::now() >= deadline) return done;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Opens one connection and runs the PRAGMA batch; the folder is already there.
Result<Connection> connect(const fs::path& db_path) {
  const std::string name = db_path.string();
  if (name.find('\0') != std::string::npos) {
    return AppError::database("the database path contains a NUL byte");
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(
      name.c_str(), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return sqlite_error(raw, rc);
  // Every connection the program opens waits up to 5 s on another connection's lock.
  sqlite3_busy_timeout(raw, 5000);
  TOLVO_TRY(run_pragmas(conn));
  return conn;
}

// A few threads that run jobs at given times: the pool's openers and its upkeep. Jobs still
// waiting at shutdown are dropped. at() may be called from any thread, a job included;
// shutdown() from any thread but a worker, and by one thread at a time.
class Scheduler {
 public:
  explicit Scheduler(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  ~Scheduler() { shutdown(); }

  void at(Clock::time_point when, std::function<void()> job) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (stopping_) return;
      jobs_.emplace(when, std::move(job));
    }
    cv_.notify_one();
  }

  void shutdown() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (stopping_ && workers_.empty()) return;
      stopping_ = true;
      jobs_.clear();
    }
    cv_.notify_all();
    for (auto& t : workers_) {
      if (t.joinable()) t.join();
    }
    workers_.clear();
  }

 private:
  void work() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    while (!stopping_) {
      if (jobs_.empty()) {
        cv_.wait(mu_);
        continue;
      }
      auto next = jobs_.begin();
      if (next->first > Clock::now()) {
        // A copy: wait_until reads the time again after waking, and shutdown may have freed
        // the job's node by then.
        const Clock::time_point when = next->first;
        cv_.wait_until(mu_, when);
        continue;
      }
      auto job = std::move(next->second);
      jobs_.erase(next);
      lock.unlock();
      job();
      job = nullptr;  // drop what the job holds before taking the lock again
      lock.lock();
    }
  }

  Mutex mu_;
  CondVar cv_;  // a job was added, or shutdown began
  std::multimap<Clock::time_point, std::function<void()>> jobs_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  // Started by the constructor; joined and cleared by the first shutdown(), outside the lock
  // (the workers take it), which is safe as shutdown() runs on one thread at a time.
  std::vector<std::thread> workers_;
};

struct IdleConnection {
  Connection conn;
  Clock::time_point born;
  Clock::time_point idle_since;
};

}  // namespace

namespace detail {

struct PoolState : std::enable_shared_from_this<PoolState> {
  PoolState(fs::path path, PoolOptions opts)
      : db_path(std::move(path)), options(opts), scheduler(opts.worker_threads) {}

  const fs::path db_path;
  const PoolOptions options;

  mutable Mutex mu;
  CondVar cv;                                       // a connection came back or was opened
  std::vector<IdleConnection> idle GUARDED_BY(mu);  // the most recently returned last
  std::size_t open GUARDED_BY(mu) = 0;              // idle or checked out
  std::size_t pending GUARDED_BY(mu) = 0;           // being opened
  std::size_t opened_total GUARDED_BY(mu) = 0;
  // Of the last failed open or test; taken by a time-out.
  std::string last_error GUARDED_BY(mu);

  Scheduler scheduler;

  // Starts opening connections until the pool is (or will be) full.
  void fill() REQUIRES(mu) {
    while (open + pending < options.size) {
      ++pending;
      open_later(weak_from_this(), std::chrono::milliseconds(0));
    }
  }

  // One attempt to open a connection; a failed attempt is retried with a growing delay, and
  // its error is remembered for the time-out message (background failures go nowhere else).
  void open_later(std::weak_ptr<PoolState> weak, std::chrono::milliseconds delay) {
    scheduler.at(Clock::now() + delay, [weak, delay] {
      auto self = weak.lock();
      if (!self) return;
      auto conn = connect(self->db_path);
      MutexLock lock(self->mu);
      if (conn.ok()) {
        --self->pending;
        ++self->open;
        ++self->opened_total;
        auto now = Clock::now();
        self->idle.push_back({std::move(conn).value(), now, now});
        self->cv.notify_all();
        return;
      }
      self->last_error = conn.error().detail();
      auto next = std::min(std::max(std::chrono::milliseconds(200), delay) * 2,
                           self->options.build_timeout / 2);
      self->open_later(weak, next);
    });
  }

  // Closes idle connections past their idle time or lifetime and opens their replacements.
  void reap() EXCLUDES(mu) {
    std::vector<IdleConnection> expired;
    {
      MutexLock lock(mu);
      auto now = Clock::now();
      auto keep = std::partition(idle.begin(), idle.end(), [&](const IdleConnection& c) {
        return now - c.idle_since < options.idle_timeout && now - c.born < options.max_lifetime;
      });
      std::move(keep, idle.end(), std::back_inserter(expired));
      idle.erase(keep, idle.end());
      open -= expired.size();
      fill();
    }
    // `expired` closes its connections here, outside the lock.
  }

  void reap_every(std::weak_ptr<PoolState> weak, Clock::time_point when) {
    scheduler.at(when, [weak, when] {
      auto self = weak.lock();
      if (!self) return;
      self->reap();
      self->reap_every(weak, when + self->options.reap_period);
    });
  }

  void put_back(Connection conn, Clock::time_point born) EXCLUDES(mu) {
    {
      MutexLock lock(mu);
      idle.push_back({std::move(conn), born, Clock::now()});
    }
    cv.notify_one();
  }
};

}  // namespace detail

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> owner, Connection conn,
                                   Clock::time_point born)
    : owner_(std::move(owner)), conn_(std::move(conn)), born_(born) {}

PooledConnection::~PooledConnection() {
  if (owner_ && conn_) owner_->put_back(std::move(conn_), born_);
}

Pool::Pool(std::shared_ptr<detail::PoolState> state)
    : state_(std::move(state)), registrations_(std::make_shared<RegistrationState>()) {}

Pool::~Pool() {
  // Stop the workers first: their jobs hold only weak references, so none can outlive this.
  state_->scheduler.shutdown();
}

Result<PooledConnection> Pool::get() {
  auto& s = *state_;
  const auto deadline = Clock::now() + s.options.checkout_timeout;
  MutexLock lock(s.mu);
  while (true) {
    if (!s.idle.empty()) {
      IdleConnection candidate = std::move(s.idle.back());
      s.idle.pop_back();
      lock.unlock();
      Status tested = candidate.conn.execute("");
      if (tested.ok()) return PooledConnection(state_, std::move(candidate.conn), candidate.born);
      {
        Connection broken = std::move(candidate.conn);  // closed outside the lock
      }
      lock.lock();
      s.last_error = tested.error().detail();
      --s.open;
      s.fill();
      continue;
    }
    s.fill();
    if (s.cv.wait_until(s.mu, deadline) == std::cv_status::timeout && s.idle.empty()) {
      std::string last = std::move(s.last_error);
      s.last_error.clear();
      return AppError::pool_timeout(last);
    }
  }
}

Pool::Stats Pool::stats() const {
  MutexLock lock(state_->mu);
  return {state_->open, state_->idle.size(), state_->opened_total};
}

Result<Connection> open_connection(const fs::path& db_path) {
  TOLVO_TRY(create_folders(db_path.parent_path()));
  return connect(db_path);
}

Result<PoolHandle> create_pool(const fs::path& db_path) { return create_pool(db_path, {}); }

Result<PoolHandle> create_pool(const fs::path& db_path, const PoolOptions& options) {
  TOLVO_TRY(create_folders(db_path.parent_path()));
  auto state = std::make_shared<detail::PoolState>(db_path, options);
  PoolHandle pool(new Pool(state));
  const auto deadline = Clock::now() + options.build_timeout;
  MutexLock lock(state->mu);
  state->fill();
  state->reap_every(state, Clock::now() + options.reap_period);
  bool full = state->open >= options.size;
  while (!full) {
    const bool timed_out = state->cv.wait_until(state->mu, deadline) == std::cv_status::timeout;
    full = state->open >= options.size;
    if (timed_out) break;
  }
  if (!full) {
    std::string last = std::move(state->last_error);
    lock.unlock();
    return AppError::pool_timeout(last);
  }
  return pool;
}

}  // namespace tolvo::db
