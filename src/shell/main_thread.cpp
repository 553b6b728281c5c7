#include "shell/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace hml::shell {
namespace {

using Fn = std::move_only_function<void()>;

// One FIFO served by one idle source at a time: a burst of posts costs the loop one turn, not one source each. It is
// served below GTK's layout and drawing (as GDK's own idle work is), so a stream of work never holds a frame back.
constexpr int queue_priority = G_PRIORITY_DEFAULT_IDLE;
// Yet never starved: on a machine too slow for the loop to fall idle (drawing, or the web engine's own work, always
// ready) the queue waits at most this long before it takes a turn beside them.
constexpr guint starved_after_ms = 50;

struct MainQueue {
    std::mutex mutex;
    std::deque<Fn> items;
    guint source = 0;
    guint starved = 0;  // the turn at normal priority, should `source` not have run by then
    bool ended = false;
    std::vector<guint> timers;  // main thread only
};

MainQueue& queue() {
    static MainQueue q;
    return q;
}

gboolean run_queued(gpointer starved) {
    MainQueue& q = queue();
    std::deque<Fn> batch;
    {
        std::lock_guard lock(q.mutex);
        // The other of the pair that serves this turn goes.
        if (guint other = starved ? q.source : q.starved; other != 0) g_source_remove(other);
        q.source = 0;
        q.starved = 0;
        batch.swap(q.items);
    }
    // Only what was there at the start: what these post runs on a later turn, so a flood never holds the loop.
    for (Fn& fn : batch) fn();
    return G_SOURCE_REMOVE;
}

struct Timer {
    Fn fn;
    guint id = 0;
};

// A timer that comes due joins the queue, behind what was posted before it and below drawing like the rest.
gboolean run_timer(gpointer data) {
    auto* timer = static_cast<Timer*>(data);
    std::erase(queue().timers, timer->id);
    post_to_main(std::move(timer->fn));
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(Fn fn) {
    MainQueue& q = queue();
    std::unique_lock lock(q.mutex);
    if (q.ended) {
        lock.unlock();
        return;  // `fn` is released here, unrun
    }
    q.items.push_back(std::move(fn));
    if (q.source == 0) {
        q.source = g_idle_add_full(queue_priority, run_queued, nullptr, nullptr);
        q.starved = g_timeout_add_full(G_PRIORITY_DEFAULT, starved_after_ms, run_queued, GINT_TO_POINTER(1), nullptr);
    }
}

void post_to_main_after(std::chrono::milliseconds delay, Fn fn) {
    if (delay <= std::chrono::milliseconds::zero()) return post_to_main(std::move(fn));
    {
        std::lock_guard lock(queue().mutex);
        if (queue().ended) return;
    }
    auto* timer = new Timer{std::move(fn), 0};
    timer->id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_timer, timer,
                                   [](gpointer data) { delete static_cast<Timer*>(data); });
    queue().timers.push_back(timer->id);
}

void open_main_queue() {
    MainQueue& q = queue();
    std::lock_guard lock(q.mutex);
    q.ended = false;
}

void end_main_queue() {
    MainQueue& q = queue();
    std::deque<Fn> left;
    {
        std::lock_guard lock(q.mutex);
        q.ended = true;
        if (q.source != 0) g_source_remove(q.source);
        if (q.starved != 0) g_source_remove(q.starved);
        q.source = 0;
        q.starved = 0;
        left.swap(q.items);
    }
    for (guint id : std::exchange(q.timers, {})) g_source_remove(id);
    left.clear();  // on this thread, so whatever they hold of the toolkit is given back here
}

}  // namespace hml::shell
