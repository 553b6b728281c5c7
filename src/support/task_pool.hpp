// The pool that runs command tasks: a thread for every task in flight, so no task waits behind another's wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace hml::support {

// Threads are made when a task finds none idle, and up to `keep_idle` idle ones stay for the next tasks; the
// others end. A task must not throw.
class TaskPool {
  public:
    explicit TaskPool(std::size_t keep_idle);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();  // shutdown()

    void post(std::move_only_function<void()> task);

    // Drops the tasks not yet started (and every later one), waits for the running ones and joins every thread.
    // Not to be called from a task.
    void shutdown();

  private:
    using Threads = std::list<std::thread>;
    void work(Threads::iterator self);
    Threads take_ended();  // under the lock

    const std::size_t keep_idle_;
    std::mutex mutex_;
    std::condition_variable wake_;   // a task was queued, or shutdown began
    std::condition_variable ended_;  // a thread moved itself to `ended_threads_`
    std::deque<std::move_only_function<void()>> queue_;
    Threads threads_;        // running or idle
    Threads ended_threads_;  // done with the pool, not yet joined
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace hml::support
