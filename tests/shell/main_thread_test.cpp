// Work handed to the GTK thread: always queued, run only by that thread's loop (a quit asked for before the loop
// runs still ends it) in the order it came, below the window's drawing, and at the end of a run released on that
// thread, never run later.
#include "shell/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

TEST(MainThread, ATimerThatComesDueWaitsBehindTheWorkPostedBeforeIt) {
    open_main_queue();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::vector<std::string> ran;
    post_to_main_after(std::chrono::milliseconds(10), [&] {
        ran.push_back("timer");
        g_main_loop_quit(loop);
    });
    post_to_main([&] { ran.push_back("posted"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // due before the loop first looks
    EXPECT_TRUE(run_loop_until_quit(loop));
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer"}));
    end_main_queue();  // whatever is left must not run once `ran` is gone
    g_main_loop_unref(loop);
}

// On a machine too slow for the loop ever to fall idle (drawing, or the web engine's own work, always ready at normal
// priority) posted work still runs: served below them, yet not starved by them.
TEST(MainThread, WorkStillRunsWhenTheLoopNeverFallsIdle) {
    open_main_queue();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const guint busy = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            g_usleep(1000);
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr);
    post_to_main([loop] { g_main_loop_quit(loop); });
    EXPECT_TRUE(run_loop_until_quit(loop)) << "the posted work never ran";
    g_source_remove(busy);
    end_main_queue();
    g_main_loop_unref(loop);
}

// A window that draws a frame on every tick of its frame clock, and a stream of posted work: each piece posts the
// next, so the queue is never empty while it runs.
struct Drawing {
    GMainLoop* loop;
    bool streaming = false;
    int frames = 0;
    int frames_while_streaming = 0;
    long streamed = 0;
};

constexpr int frames_wanted = 5;

void stream(Drawing* drawing) {
    if (!drawing->streaming) return;
    ++drawing->streamed;
    post_to_main([drawing] { stream(drawing); });
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
    gtk_widget_queue_draw(widget);
    return G_SOURCE_CONTINUE;
}

gboolean on_draw(GtkWidget*, cairo_t*, gpointer data) {
    auto* drawing = static_cast<Drawing*>(data);
    if (++drawing->frames == 1) g_main_loop_quit(drawing->loop);
    if (drawing->streaming && ++drawing->frames_while_streaming == frames_wanted) {
        drawing->streaming = false;
        g_main_loop_quit(drawing->loop);
    }
    return FALSE;
}

TEST(MainThread, TheWindowGoesOnDrawingWhileWorkStreamsIn) {
    open_main_queue();
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display to draw on";
    Drawing drawing{g_main_loop_new(nullptr, FALSE)};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 64, 64);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(on_draw), &drawing);
    gtk_widget_add_tick_callback(area, on_tick, nullptr, nullptr);
    gtk_widget_show_all(window);
    ASSERT_TRUE(run_loop_until_quit(drawing.loop)) << "the window never drew a frame";

    drawing.streaming = true;
    stream(&drawing);
    EXPECT_TRUE(run_loop_until_quit(drawing.loop));
    EXPECT_EQ(drawing.frames_while_streaming, frames_wanted) << "frames held back by the stream of work";
    EXPECT_GT(drawing.streamed, frames_wanted) << "the work stood still between frames";

    drawing.streaming = false;
    gtk_widget_destroy(window);
    end_main_queue();  // the stream's last piece, unrun
    g_main_loop_unref(drawing.loop);
}

}  // namespace
}  // namespace hml::shell
