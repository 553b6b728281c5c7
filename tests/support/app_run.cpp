/*
 * Runs the application on the calling thread while a watchdog thread waits for the deadline,
 * sharing the finished flag and the app handle under one mutex.
 */
#include "support/app_run.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace hml::test {

std::expected<int, std::string> run_until_exit(shell::Builder& builder, shell::SetupHook setup, shell::Context context,
                                               std::chrono::seconds deadline) {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    shell::AppHandle app;

    builder.setup([&](shell::AppHandle& handle) -> std::expected<void, std::string> {
        {
            std::lock_guard lock(mutex);
            app = handle;
        }
        return setup ? setup(handle) : std::expected<void, std::string>{};
    });
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a run that finished before this wait began; `app` is tested because
        // the setup hook may not have run by the deadline.
        if (!ended.wait_for(lock, deadline, [&] { return finished; }) && app) app.exit(99);
    });
    auto code = builder.run_returning(std::move(context));
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    ended.notify_all();
    watchdog.join();
    return code;
}

}  // namespace hml::test
