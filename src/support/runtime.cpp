/*
 * Hands callables to two pools, each wrapped in a guard so that an exception ends as a line on
 * standard error and the worker thread lives on.
 */
#include "support/runtime.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <cstdio>
#include <exception>
#include <thread>

namespace hml::support {
namespace {

// hardware_concurrency may return 0 when the count is unknown; the floor of 2 covers that.
std::size_t default_task_threads() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

// Blocking work (hashing, unpacking, file operations) waits more than it computes, so it gets more threads.
constexpr std::size_t default_blocking_threads = 16;

void guarded(std::move_only_function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}

}  // namespace

Runtime::Runtime() : Runtime(default_task_threads(), default_blocking_threads) {}

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::move_only_function<void()> task) {
    tasks_.post([t = std::move(task)]() mutable { guarded(t); });
}

void Runtime::spawn_blocking(std::move_only_function<void()> task) {
    asio::post(blocking_, [t = std::move(task)]() mutable { guarded(t); });
}

void Runtime::shutdown() {
    // Stopping does not wait: queued blocking work is already kept from starting while the running
    // tasks are waited for, and the blocking threads are joined last.
    blocking_.stop();
    tasks_.shutdown();
    blocking_.join();
}

}  // namespace hml::support
