// RegistrationState: what every registration over one database shares, whichever InventoryRepo
// opened it: the lock that puts them one after another, and the largest asset numbers remembered
// between them. The database's pool owns it (Pool::registrations()), so every store made over
// that pool, copied or built anew, shares it, and another database of the same process has its
// own.
//
// Thread safety: any thread. `numbers` is read and written only with `mutex` held, which a
// registration takes before its connection and keeps until it commits or is rolled back;
// `removals` is atomic, as deletes and clearings do not take the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "lib/mutex.h"
#include "lib/thread_annotations.h"

namespace tolvo::db {

// The largest numbers as the next-number query reads them, per prefix, remembered with what
// proves them current: the connection they were read on, its data_version then (which changes
// when any other connection commits), and the count of deletes and clearings then (those can
// lower a largest number, and may have run on this same connection).
struct RememberedNumbers {
  std::uint64_t connection = 0;  // Connection::serial; 0: nothing remembered
  std::int64_t data_version = 0;
  std::uint64_t removals = 0;
  std::map<std::string, std::optional<std::int64_t>, std::less<>> largest;

  void forget() {
    connection = 0;
    largest.clear();
  }
};

struct RegistrationState {
  // Registrations of this process wait here rather than in SQLite's busy loop.
  Mutex mutex;
  RememberedNumbers numbers GUARDED_BY(mutex);
  // Deletes and clearings of items over this database, counted once each has run.
  std::atomic<std::uint64_t> removals{0};
};

}  // namespace tolvo::db
