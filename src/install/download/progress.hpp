// Byte progress of one download list: counted from any thread, reported at most once every 80 ms.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "install/job/progress.hpp"

namespace hml::install {

class ProgressTracker {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::nanoseconds interval = std::chrono::milliseconds(80);

    // Reports {stage, 0, total} at once.
    ProgressTracker(ProgressFn progress, std::string stage, std::uint64_t total, Clock clock);
    ProgressTracker(const ProgressTracker&) = delete;
    ProgressTracker& operator=(const ProgressTracker&) = delete;

    // Counts `bytes`; reports when 80 ms have passed since the last report, never more than the total, and never
    // less than a report before.
    void advance(std::uint64_t bytes);
    // Stores the total as done and reports {stage, total, total}, without waiting for the interval.
    void finish();

    std::uint64_t done() const { return done_.load(); }

  private:
    void report(std::uint64_t done) const;

    const ProgressFn progress_;
    const std::string stage_;
    const std::uint64_t total_;
    const Clock clock_;
    std::atomic<std::uint64_t> done_{0};
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_report_;
    std::mutex sending_;  // held while a report is handed on
};

}  // namespace hml::install
