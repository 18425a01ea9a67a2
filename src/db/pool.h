// The connection pool: every read and write of the stores goes through one pool of SQLite
// connections to the database file. Building the pool opens all of its connections on the
// pool's own worker threads; a store call checks one out for the length of the call and the
// handle gives it back when it goes. Connections idle too long or open too long are closed and
// replaced in the background, so the pool keeps its full size.
//
// The pool is the one object every store over the database shares, so it also owns what their
// registrations must share (RegistrationState).
//
// Thread safety: a Pool may be used from any thread; a PooledConnection belongs to the one
// caller that checked it out.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "db/connection.h"
#include "lib/result.h"

namespace tolvo::db {

struct RegistrationState;

// The statements every pooled connection and the schema step's connection run right after
// opening. busy_timeout raises SQLite's wait on a lock from the 5 s of open to 10 s.
inline constexpr const char* kConnectionPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 10000;";
// The busy wait that the batch sets; the batch itself waits as long for a lock it meets.
inline constexpr std::chrono::milliseconds kConnectionBusyWait{10000};

// Opens `db_path` (creating its folder and the file when missing), read-write, URI names
// accepted, without SQLite's per-connection mutex, with a 5 s busy wait, then runs the PRAGMA
// batch. The caller owns the connection.
Result<Connection> open_connection(const std::filesystem::path& db_path);

struct PoolOptions {
  std::size_t size = 8;  // kept open at all times: every closed connection is replaced
  // How long building waits for all connections, and a check-out for a free one. Long enough
  // to ride out another writer's 10 s lock, short enough that a stuck database surfaces.
  std::chrono::milliseconds build_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds checkout_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(10)};
  std::chrono::milliseconds max_lifetime{std::chrono::minutes(30)};
  std::chrono::milliseconds reap_period{std::chrono::seconds(30)};
  std::size_t worker_threads = 3;
};

class Pool;
using PoolHandle = std::shared_ptr<Pool>;

namespace detail {
struct PoolState;
}

// A checked-out connection; it goes back to the pool, idle again, when the handle goes.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) = delete;
  ~PooledConnection();

  const Connection& operator*() const { return conn_; }
  const Connection* operator->() const { return &conn_; }
  sqlite3* get() const { return conn_.get(); }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<detail::PoolState> owner, Connection conn,
                   std::chrono::steady_clock::time_point born);

  std::shared_ptr<detail::PoolState> owner_;  // kept alive while checked out
  Connection conn_;
  std::chrono::steady_clock::time_point born_;
};

class Pool {
 public:
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Check-out: an idle connection that passes the test (an empty statement batch), or a new
  // one as soon as it opens. After the connection timeout: a Pool error "timed out waiting for
  // connection", with ": " and the last failed open's text when there was one.
  Result<PooledConnection> get();

  struct Stats {
    std::size_t open = 0;  // connections that exist, idle or checked out
    std::size_t idle = 0;
    std::size_t opened_total = 0;  // connections opened since the pool was built
  };
  Stats stats() const;

  // Shared by the registrations of every InventoryRepo over this database.
  const std::shared_ptr<RegistrationState>& registrations() const { return registrations_; }

 private:
  friend Result<PoolHandle> create_pool(const std::filesystem::path&, const PoolOptions&);
  explicit Pool(std::shared_ptr<detail::PoolState> state);

  std::shared_ptr<detail::PoolState> state_;
  const std::shared_ptr<RegistrationState> registrations_;
};

// Builds the pool over `db_path` (creating its folder when missing) and waits until all of its
// connections are open.
Result<PoolHandle> create_pool(const std::filesystem::path& db_path);
Result<PoolHandle> create_pool(const std::filesystem::path& db_path, const PoolOptions& options);

}  // namespace tolvo::db
