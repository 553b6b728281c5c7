// Work handed to the GTK thread: always queued, run only by that thread's loop (a quit asked for before the loop
// runs still ends it), and at the end of a run released on that thread, never run later.
#include "shell/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace hml::shell {
namespace {

struct Deadline {
    GMainLoop* loop;
    bool passed = false;
};

gboolean on_deadline(gpointer data) {
    auto* deadline = static_cast<Deadline*>(data);
    deadline->passed = true;
    g_main_loop_quit(deadline->loop);
    return G_SOURCE_REMOVE;
}

// Runs the default context's loop until something quits it; false when 10 s passed first.
bool run_loop_until_quit(GMainLoop* loop) {
    Deadline deadline{loop};
    const guint source = g_timeout_add_seconds(10, on_deadline, &deadline);
    g_main_loop_run(loop);
    if (!deadline.passed) g_source_remove(source);
    return !deadline.passed;
}

// Says on which thread it was released.
struct Witness {
    std::atomic<std::thread::id>* released_on;
    ~Witness() { *released_on = std::this_thread::get_id(); }
};

TEST(MainThread, WorkPostedFromAnotherThreadWaitsForTheLoopAndRunsOnItsThread) {
    open_main_queue();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::atomic<std::thread::id> ran_on;
    std::atomic<bool> ran_before_loop = false;
    // No loop runs yet, so the poster could take the context: the work still waits, and so does a quit.
    std::thread([&] {
        post_to_main([&] { ran_on = std::this_thread::get_id(); });
        ran_before_loop = ran_on.load() != std::thread::id();
        post_to_main([loop] { g_main_loop_quit(loop); });
    }).join();
    EXPECT_FALSE(ran_before_loop);
    EXPECT_TRUE(run_loop_until_quit(loop)) << "the quit asked for before the loop ran was lost";
    EXPECT_EQ(ran_on.load(), std::this_thread::get_id());
    g_main_loop_unref(loop);
}

TEST(MainThread, AtTheEndQueuedWorkIsReleasedOnTheGtkThreadAndLaterWorkNeverRuns) {
    open_main_queue();
    std::atomic<bool> ran = false;
    std::atomic<std::thread::id> released_on;
    post_to_main([&ran, w = std::make_shared<Witness>(&released_on)] { ran = true; });
    end_main_queue();
    EXPECT_EQ(released_on.load(), std::this_thread::get_id()) << "queued work was not released at the end";

    // Posted after the end from another thread: released there, at once, and never run.
    std::atomic<std::thread::id> late_released_on;
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        post_to_main([&ran, w = std::make_shared<Witness>(&late_released_on)] { ran = true; });
    }).join();
    EXPECT_EQ(late_released_on.load(), poster);

    // The next run's loop finds nothing of the last one.
    open_main_queue();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    post_to_main([loop] { g_main_loop_quit(loop); });
    EXPECT_TRUE(run_loop_until_quit(loop));
    EXPECT_FALSE(ran);
    g_main_loop_unref(loop);
}

}  // namespace
}  // namespace hml::shell
