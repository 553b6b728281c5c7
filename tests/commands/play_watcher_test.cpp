// The watcher with real children: a game that exits, one stopped while it sleeps, and "close" after a clean exit.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>

#include "commands/game_commands.hpp"
#include "commands/game_watcher.hpp"
#include "install/launch/game_process.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace hml::commands {
namespace {

using namespace std::chrono_literals;

// Gathers what the watcher does through its effects, which may run on another thread, so the
// fields they change are guarded by `mutex`. The first emit or exit fulfils `done`. Showing the
// window does not, so a case that expects `shown` to be 1 relies on the window being shown before
// the event is emitted.
struct Recorder {
    std::mutex mutex;
    std::vector<install::GameEvent> events;
    std::vector<int> exits;
    int shown = 0;
    bool busy_seen_when_shown = false;
    bool signalled = false;
    std::promise<void> done;
    // Starts true, as while a game runs, and is shared with the watcher, which must have cleared
    // it by the time it reports the end.
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(true);

    WatcherEffects effects(bool window) {
        WatcherEffects e;
        e.emit = [this](const install::GameEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
            signal();
        };
        // Without a window the effect stays empty; the table's windowless case then expects an
        // event instead of an exit, even with "close".
        if (window) {
            e.show_window = [this] {
                std::lock_guard lock(mutex);
                ++shown;
                // Sampled at the moment of showing, because a check after the end could not tell
                // whether the flag was cleared before or after the window appeared.
                busy_seen_when_shown = busy->load();
            };
        }
        e.exit = [this](int code) {
            std::lock_guard lock(mutex);
            exits.push_back(code);
            signal();
        };
        return e;
    }
    void signal() {  // under the lock
        // A promise takes one value and a second set_value would throw, so the exchange lets just
        // the first caller through.
        if (!std::exchange(signalled, true)) done.set_value();
    }
    // The limit only ends a hang: a stopped game sleeps far longer.
    bool wait() { return done.get_future().wait_for(60s) == std::future_status::ready; }
};

// Runs the script with the temp folder as its working folder, which is how nothing_left_in later
// finds its processes. A failed spawn is recorded as a test failure and yields an empty Child
// instead of dereferencing the error.
support::Child start(const test::TempDir& dir, std::string script) {
    install::LaunchCommand command{"/bin/sh", dir.path(), {"-c", std::move(script)}};
    auto child = install::spawn_game_with(command, support::environment_snapshot(), dir / "logs" / "game.log");
    EXPECT_TRUE(child.has_value());
    return child ? std::move(*child) : support::Child{};
}

// Once its end is told, nothing the game started still runs in its folder.
bool nothing_left_in(const test::TempDir& dir) {
    return test::wait_until([&] { return test::processes_working_in(dir.path()).empty(); }, 10s);
}

TEST(WatchGame, EndsOfAGame) {
    // clang-format off
    struct Case {
        std::string name, script, after_launch;
        bool window, stop;
        // nullopt means that no event may be emitted: "exit 0" with "close" and a window gives
        // exits {0} and nothing else.
        std::optional<install::GameEvent> event;
        std::vector<int> exits;
        int shown;
    } cases[] = {
        {"exit 1 shows the window", "exit 1", "close", true, false, install::GameEvent{false, 1, false}, {}, 1},
        {"exit 0 with close ends the launcher", "exit 0", "close", true, false, std::nullopt, {0}, 0},
        {"exit 0 with hide shows the window", "exit 0", "hide", true, false,
         install::GameEvent{false, 0, false}, {}, 1},
        {"exit 0 without a window", "exit 0", "close", false, false, install::GameEvent{false, 0, false}, {}, 0},
        {"killed by a signal", "kill -9 $$", "close", true, false,
         install::GameEvent{false, std::nullopt, false}, {}, 1},
        {"stopped while sleeping", "exec sleep 300", "close", true, true,
         install::GameEvent{false, std::nullopt, true}, {}, 1},
    };
    // clang-format on
    for (auto& c : cases) {
        test::TempDir dir;
        Recorder recorder;
        auto [sender, receiver] = core::make_stop_channel().value();
        core::AppState state;
        // The state has to hold the sender even in cases that never stop the game, since a dropped
        // sender counts as a stop.
        state.game_stop.set(std::move(sender));
        spawn_watcher(GameWatch{start(dir, c.script), std::move(receiver), recorder.busy, c.after_launch},
                      recorder.effects(c.window));
        if (c.stop) {
            std::this_thread::sleep_for(50ms);  // let the watcher start waiting: the race is part of the case
            stop_game(state);
            stop_game(state);  // a second stop finds nothing to send
        }
        ASSERT_TRUE(recorder.wait()) << c.name;
        // `done` is set while the callback still holds the mutex, so taking it here waits for that
        // callback to finish.
        std::lock_guard lock(recorder.mutex);
        EXPECT_FALSE(recorder.busy->load()) << c.name;
        EXPECT_EQ(recorder.events.empty() ? std::nullopt : std::optional(recorder.events.front()), c.event) << c.name;
        EXPECT_EQ(recorder.exits, c.exits) << c.name;
        EXPECT_EQ(recorder.shown, c.shown) << c.name;
        EXPECT_FALSE(recorder.busy_seen_when_shown) << c.name;
        EXPECT_TRUE(nothing_left_in(dir)) << c.name;
    }
}

TEST(WatchGame, DroppedSenderCountsAsStop) {
    test::TempDir dir;
    Recorder recorder;
    auto [sender, receiver] = core::make_stop_channel().value();
    // `exec` replaces the shell, so the sleeping process is the child itself. The sender stays in
    // this test and no AppState is involved, so dropping it is the sole source of the stop.
    spawn_watcher(GameWatch{start(dir, "exec sleep 300"), std::move(receiver), recorder.busy, "keep"},
                  recorder.effects(false));
    { auto dropped = std::move(sender); }
    ASSERT_TRUE(recorder.wait());
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.events.at(0), (install::GameEvent{false, std::nullopt, true}));
    EXPECT_TRUE(nothing_left_in(dir));
}

}  // namespace
}  // namespace hml::commands
