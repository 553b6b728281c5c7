/*
 * Prepares the process before the shell runs: one step may set an environment variable for WebKit,
 * the other builds the application context on a helper thread. The caller's stack holds the job
 * that carries the assets in and the context out, and joining the thread makes that sharing sound.
 */
#include "core/startup.hpp"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/app_config.hpp"

namespace hml::core {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct ContextJob {
    const shell::Assets* assets;
    shell::Context context;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = build_context(*job->assets);
    } catch (const std::exception& e) {
        // An exception leaving a thread's start function would terminate the process, so it is
        // reported here and ends with status 101.
        std::fprintf(stderr, "%s\nthe generated application context failed during its creation\n", e.what());
        std::fflush(stderr);
        // Skips exit handlers and static destructors, which would otherwise run while the starting
        // thread is still waiting in the join.
        std::_Exit(101);
    }
    return nullptr;
}

}  // namespace

void apply_renderer_switch(const char* driver_path) {
    struct stat info;
    if (stat(driver_path, &info) != 0) return;  // absent, or not readable: nothing to switch
    // A variable set to an empty string also counts as set and is left alone.
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
    if (setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) != 0) {
        std::fprintf(stderr, "failed to set environment variable `WEBKIT_DISABLE_DMABUF_RENDERER` to `1`: %s\n",
                     std::strerror(errno));
        std::exit(101);
    }
}

std::expected<shell::Context, std::string> build_context_on_thread(const shell::Assets& assets) {
    ContextJob job{&assets, {}};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    int rc = pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread{};
    // The pthread calls return their error number instead of setting errno, so rc carries the
    // first failure to the message below.
    if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    pthread_setname_np(thread, "gen-app-context");
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace hml::core
