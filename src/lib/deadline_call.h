// Calls that cannot be interrupted (a host-name lookup, a library that waits on the network and
// opens connections of its own) bounded in time for their caller: the work runs on a thread of
// its own, and the caller waits for its result until a deadline and no longer. Past it the work is
// left to finish alone: its thread ends whenever the work returns, and drops the result. So the
// work owns, or shares, everything it touches; it never refers to the caller's stack. Callable
// from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/mutex.h"
#include "lib/result.h"
#include "lib/thread_annotations.h"

namespace tolvo {

// The result of `work` if it returns by `deadline`, none if it does not (or ends by an
// exception). Errors: Internal, with the system's text, when no thread can be started for it.
template <class T>
Result<std::optional<T>> call_with_deadline(std::chrono::steady_clock::time_point deadline,
                                            std::function<T()> work) {
  // Owned together by the caller and the work's thread, so that either may leave first.
  struct Shared {
    Mutex mutex;
    CondVar finished;
    bool done GUARDED_BY(mutex) = false;
    std::optional<T> result GUARDED_BY(mutex);
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, work = std::move(work)] {
      std::optional<T> result;
      try {
        result.emplace(work());
      } catch (...) {  // an exception never leaves the thread: the caller just gets no result
      }
      MutexLock lock(shared->mutex);
      shared->result = std::move(result);
      shared->done = true;
      shared->finished.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return AppError::internal(e.what());
  }
  MutexLock lock(shared->mutex);
  while (!shared->done) {
    if (shared->finished.wait_until(shared->mutex, deadline) == std::cv_status::timeout) break;
  }
  if (!shared->done) return std::optional<T>();
  return std::move(shared->result);
}

}  // namespace tolvo
