// The asynchronous runtime: a pool for command tasks and a separate one for blocking work.
#pragma once

#include <asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

#include "support/task_pool.hpp"

namespace hml::support {

class Runtime {
  public:
    Runtime();
    // `task_threads` idle task threads are kept for reuse; more are made while more tasks are in flight.
    Runtime(std::size_t task_threads, std::size_t blocking_threads);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    asio::thread_pool& blocking() { return blocking_; }

    // Runs `task` on a task thread of its own, so its waits hold up no other task; an exception that escapes it
    // is reported on standard error.
    void spawn(std::move_only_function<void()> task);
    // Runs `task` on the blocking pool, with the same guard.
    void spawn_blocking(std::move_only_function<void()> task);

    // Drops work not yet started and waits for the running work to end.
    void shutdown();

  private:
    TaskPool tasks_;
    asio::thread_pool blocking_;
};

}  // namespace hml::support
