// The asynchronous runtime: a thread pool for command tasks and a separate one for blocking work.
#pragma once

#include <asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

namespace hml::support {

class Runtime {
  public:
    Runtime();
    Runtime(std::size_t task_threads, std::size_t blocking_threads);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    asio::thread_pool& tasks() { return tasks_; }
    asio::thread_pool& blocking() { return blocking_; }

    // Runs `task` on the task pool; an exception that escapes it is reported on standard error.
    void spawn(std::move_only_function<void()> task);
    // Runs `task` on the blocking pool, with the same guard.
    void spawn_blocking(std::move_only_function<void()> task);

    // Drops work not yet started and waits for the running work to end.
    void shutdown();

  private:
    asio::thread_pool tasks_;
    asio::thread_pool blocking_;
};

}  // namespace hml::support
