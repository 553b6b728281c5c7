// Handing work to the GTK main thread from any thread.
#pragma once

#include <chrono>
#include <functional>

namespace hml::shell {

// Runs `fn` on the main loop: at once when called there, else as soon as the loop gets to it.
void run_on_main(std::move_only_function<void()> fn);
// Always queues `fn` for a later turn of the main loop (never runs it inside the caller).
void post_to_main(std::move_only_function<void()> fn);
// Queues `fn` for the main loop once `delay` has passed.
void post_to_main_after(std::chrono::milliseconds delay, std::move_only_function<void()> fn);

}  // namespace hml::shell
