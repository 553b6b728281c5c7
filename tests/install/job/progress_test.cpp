// The two event records in their compact forms, and reports kept in call order from many threads.
#include "install/job/progress.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "install/download/progress.hpp"

namespace hml::install {
namespace {

TEST(ProgressRecords, CompactFormsKeepEveryKeyInOrder) {
    EXPECT_EQ(to_json(Progress{"assets", 5, 0, ""}).dump(), R"({"stage":"assets","done":5,"total":0,"detail":""})");
    EXPECT_EQ(to_json(GameEvent{false, std::nullopt, true}).dump(), R"({"running":false,"code":null,"stopped":true})");
    EXPECT_EQ(to_json(GameEvent{false, 1, false}).dump(), R"({"running":false,"code":1,"stopped":false})");
    EXPECT_EQ(to_json(GameEvent{true, std::nullopt, false}).dump(), R"({"running":true,"code":null,"stopped":false})");
}

TEST(ProgressRecords, DefaultProgressFnDropsReports) { ProgressFn()(Progress{"java", 1, 2, ""}); }

// Twelve threads report at once: each report becomes one event, handed on at once, so the sink sees every
// thread's reports in the order that thread made them, and none is lost or merged.
TEST(ProgressEvents, OrderKeptWithTwelveThreadsEmitting) {
    constexpr int threads = 12, per_thread = 400;
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> seen;
    ProgressFn progress = progress_to_events([&](std::string_view event, const nlohmann::ordered_json& payload) {
        std::lock_guard lock(mutex);
        seen.emplace_back(std::string(event), payload);
    });
    {
        std::vector<std::jthread> emitters;
        for (int t = 0; t < threads; ++t) {
            emitters.emplace_back([&, t] {
                ProgressFn copy = progress;
                for (int n = 0; n < per_thread; ++n) {
                    copy(Progress{"t" + std::to_string(t), static_cast<std::uint64_t>(n), per_thread, ""});
                }
            });
        }
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads * per_thread));
    std::map<std::string, std::uint64_t> next;
    for (const auto& [event, payload] : seen) {
        EXPECT_EQ(event, "progress");
        std::string stage = payload["stage"];
        ASSERT_EQ(payload["done"].get<std::uint64_t>(), next[stage]) << stage;
        next[stage]++;
    }
}

// A clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    std::function<std::chrono::steady_clock::time_point()> fn() {
        return [this] { return now; };
    }
};

TEST(ProgressTracker, ReportsAtMostEvery80MillisecondsClampedToTheTotal) {
    using std::chrono::milliseconds;
    FakeClock clock;
    std::vector<Progress> reports;
    ProgressFn progress([&](Progress p) { reports.push_back(p); });
    ProgressTracker tracker(progress, "assets", 100, clock.fn());
    ASSERT_EQ(reports, (std::vector<Progress>{{"assets", 0, 100, ""}}));

    clock.now += milliseconds(79);
    tracker.advance(10);  // too soon
    clock.now += milliseconds(1);
    tracker.advance(10);  // 80 ms after the first report
    clock.now += milliseconds(50);
    tracker.advance(10);
    clock.now -= milliseconds(200);
    tracker.advance(10);  // a clock that went back reports nothing
    clock.now += milliseconds(400);
    tracker.advance(500);  // counted past the total (bytes of files of unknown size): clamped
    tracker.finish();      // not throttled

    std::vector<Progress> expected{
        {"assets", 0, 100, ""}, {"assets", 20, 100, ""}, {"assets", 100, 100, ""}, {"assets", 100, 100, ""}};
    EXPECT_EQ(reports, expected);
}

TEST(ProgressTracker, ConcurrentAdvancesNeverReportTwiceWithinTheInterval) {
    FakeClock clock;  // frozen: after the first report nothing else is due
    std::atomic<int> reports{0};
    ProgressTracker tracker(ProgressFn([&](Progress) { reports++; }), "mods", 0, clock.fn());
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 12; ++t) {
            threads.emplace_back([&] {
                for (int n = 0; n < 1000; ++n) tracker.advance(1);
            });
        }
    }
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(tracker.done(), 12000u);
}

// A report still on its way when another download counts more: the later count must not reach the page first,
// or the bar would go back once the slow report lands.
TEST(ProgressTracker, NoReportLandsAfterOneThatCountedMore) {
    std::atomic<int> ticks{0};
    auto clock = [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(100) * ++ticks); };
    std::mutex mutex;
    std::condition_variable changed;
    bool slow_begun = false, other_returned = false;
    std::vector<std::uint64_t> seen;
    ProgressFn progress([&](Progress p) {
        std::unique_lock lock(mutex);
        if (p.done == 1) {  // the slow receiver, until the other download's advance has returned
            slow_begun = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return other_returned; });
        }
        seen.push_back(p.done);
    });
    ProgressTracker tracker(progress, "mods", 100, clock);
    {
        std::jthread slow([&] { tracker.advance(1); });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return slow_begun; }));
        }
        tracker.advance(1);
        std::lock_guard lock(mutex);
        other_returned = true;
        changed.notify_all();
    }
    tracker.finish();
    EXPECT_EQ(seen.front(), 0u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << "report " << i;
    EXPECT_EQ(seen.back(), 100u);
}

}  // namespace
}  // namespace hml::install
