// How soon the page is loaded again after its web process ended.
#pragma once

#include <chrono>
#include <optional>

namespace hml::shell {

// At once the first time; while the process keeps ending soon after each reload, the wait doubles up to a
// limit, so a process that dies at start does not spin. A page that stayed up a while starts over.
class ReloadBackoff {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds wait_before_second_reload{1000};  // the first reload is at once
    static constexpr std::chrono::milliseconds longest_wait{30000};
    static constexpr std::chrono::milliseconds calm{60000};

    // The wait before the next reload, for a process that ended at `now`.
    std::chrono::milliseconds next(Clock::time_point now);

  private:
    std::optional<Clock::time_point> last_reload_;
    std::chrono::milliseconds wait_{0};
};

}  // namespace hml::shell
