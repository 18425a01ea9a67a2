// TaskPool: the fixed set of worker threads on which task commands run (the program's
// asynchronous runtime). Tasks run concurrently and finish in any order; an exception that
// escapes a task is caught and written to standard error so that no worker dies of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvo {

class TaskPool {
 public:
  // `threads` 0 takes one worker per processor (at least two).
  explicit TaskPool(std::size_t threads = 0);
  // Runs the tasks already queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tolvo
