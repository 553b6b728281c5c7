// Handing work to the GTK main thread from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace hml::shell {

// Queues `fn` for a later turn of the main loop, in the order posted, served below GTK's events and drawing: never run
// inside the caller, whatever thread that is and whether or not a loop runs yet. Once the run has ended
// (end_main_queue) until the next one opens, `fn` is released at once without running.
void post_to_main(std::move_only_function<void()> fn);
// Main thread: queues `fn` as post_to_main does once `delay` has passed, behind what was posted before then.
void post_to_main_after(std::chrono::milliseconds delay, std::move_only_function<void()> fn);

// Main thread, at the start of a run: what is posted from now on waits for the loop.
void open_main_queue();
// Main thread, once the loop has returned and the threads the run owns are joined: whatever is still queued is
// released here without running, and what comes later is never run.
void end_main_queue();

}  // namespace hml::shell
