#include "install/download/progress.hpp"

#include <algorithm>
#include <utility>

namespace hml::install {

ProgressTracker::ProgressTracker(ProgressFn progress, std::string stage, std::uint64_t total, Clock clock)
    : progress_(std::move(progress)), stage_(std::move(stage)), total_(total), clock_(std::move(clock)) {
    last_report_ = clock_();
    report(0);
}

void ProgressTracker::advance(std::uint64_t bytes) {
    done_.fetch_add(bytes);
    {
        std::lock_guard lock(mutex_);
        auto now = clock_();
        // A clock that reads earlier than the last report reports nothing.
        if (now < last_report_ || now - last_report_ < interval) return;
        last_report_ = now;
    }
    // Outside the lock: a slow receiver never holds up the other downloads' counting. One report at a time, its
    // count read as it goes out, so no report reaches the page after one that counted more; while another is on
    // its way this one is dropped, as a throttled one would be.
    std::unique_lock sending(sending_, std::try_to_lock);
    if (!sending) return;
    report(std::min(done_.load(), total_));
}

void ProgressTracker::finish() {
    std::lock_guard sending(sending_);
    done_.store(total_);
    report(total_);
}

void ProgressTracker::report(std::uint64_t done) const { progress_(Progress{stage_, done, total_, ""}); }

}  // namespace hml::install
