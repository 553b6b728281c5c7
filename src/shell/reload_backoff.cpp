/*
 * Derives each wait from the last one; ends in quick succession give 0, 1, 2, 4, 8, 16, then 30
 * seconds.
 */
#include "shell/reload_backoff.hpp"

#include <algorithm>

namespace hml::shell {

std::chrono::milliseconds ReloadBackoff::next(Clock::time_point now) {
    if (last_reload_ && now - *last_reload_ < calm) {
        wait_ = wait_ == wait_.zero() ? wait_before_second_reload : std::min(wait_ * 2, longest_wait);
    } else {
        wait_ = wait_.zero();
    }
    // Calm time counts from when the reload is due, so the wait itself is not part of it.
    last_reload_ = now + wait_;
    return wait_;
}

}  // namespace hml::shell
