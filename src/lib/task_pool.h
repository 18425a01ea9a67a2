// TaskPool: the fixed set of worker threads on which task commands run (the program's
// asynchronous runtime). Tasks run concurrently and finish in any order; an exception that
// escapes a task is caught and written to standard error so that no worker dies of it.
//
// Thread safety: post() may be called from any thread, a task included; the pool is destroyed by
// a thread that is none of its workers (the one that built it).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "lib/mutex.h"
#include "lib/thread_annotations.h"

namespace tolvo {

class TaskPool {
 public:
  // `threads` 0 takes one worker per processor (at least two).
  explicit TaskPool(std::size_t threads = 0);
  // Runs the tasks already queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task) EXCLUDES(mu_);

 private:
  void work() EXCLUDES(mu_);

  Mutex mu_;
  CondVar cv_;  // a task was queued, or the pool is stopping
  std::deque<std::function<void()>> queue_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> workers_;  // only the constructor and the destructor touch it
};

}  // namespace tolvo
