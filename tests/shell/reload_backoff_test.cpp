// The wait before the page is loaded again: at once, then doubling while the process keeps dying soon after.
#include "shell/reload_backoff.hpp"

#include <gtest/gtest.h>

namespace hml::shell {
namespace {

using std::chrono::milliseconds;

TEST(ReloadBackoff, WaitsLongerWhileTheProcessKeepsEndingSoonAfterEachReload) {
    struct Step {
        milliseconds ends_at;  // since the start
        milliseconds wait;
    };
    const Step steps[] = {
        {milliseconds(0), milliseconds(0)},       // the first end: at once
        {milliseconds(100), milliseconds(1000)},  // died again right after the reload
        {milliseconds(1200), milliseconds(2000)},
        {milliseconds(3300), milliseconds(4000)},
        {milliseconds(8000), milliseconds(8000)},
        {milliseconds(16100), milliseconds(16000)},
        {milliseconds(32200), milliseconds(30000)},  // no longer than the limit
        {milliseconds(62300), milliseconds(30000)},
        {milliseconds(152400), milliseconds(0)},  // the page had stayed up a minute: at once again
        {milliseconds(152500), milliseconds(1000)},
        {milliseconds(213600), milliseconds(0)},
    };
    ReloadBackoff backoff;
    const auto start = ReloadBackoff::Clock::now();
    for (const Step& step : steps) {
        EXPECT_EQ(backoff.next(start + step.ends_at), step.wait) << "ended at " << step.ends_at.count() << " ms";
    }
}

}  // namespace
}  // namespace hml::shell
