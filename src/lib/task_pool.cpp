/*
 * Runs posted tasks on worker threads that share one mutex-guarded queue. post appends a task and
 * wakes one worker. Each worker takes the front task and runs it outside the lock. The destructor
 * sets stopping_, wakes every worker and joins them.
 */
#include "lib/task_pool.h"

#include <cstdio>
#include <exception>

namespace tolvo {

TaskPool::TaskPool(std::size_t threads) {
  if (threads == 0) {
    threads = std::thread::hardware_concurrency();
    if (threads < 2) threads = 2;
  }
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    MutexLock lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::work() {
  while (true) {
    std::function<void()> task;
    {
      MutexLock lock(mu_);
      while (!stopping_ && queue_.empty()) cv_.wait(mu_);
      // The queue can only be empty here when stopping, so tasks already queued still run before a
      // worker exits.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }
}

}  // namespace tolvo
