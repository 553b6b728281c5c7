// The watcher of a running game: waits for its end or a stop request, then clears `busy`, brings the window back
// (or ends the launcher) and tells the page.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "commands/play_locks.hpp"
#include "core/stop_channel.hpp"
#include "install/job/progress.hpp"
#include "support/process.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::commands {

// What the watcher does to the rest of the launcher; the shell's in the program, recorders in tests.
struct WatcherEffects {
    std::function<void(const install::GameEvent&)> emit;
    std::function<void()> show_window;  // shows and focuses the window; empty: no window was handed over
    std::function<void(int)> exit;      // ends the launcher with this status
};

// The effects through the shell; `window` says whether play hid the window and hands it over.
WatcherEffects shell_effects(const shell::AppHandle& app, bool window);

struct GameWatch {
    support::Child child;
    core::StopReceiver stop;
    std::shared_ptr<std::atomic<bool>> busy;
    std::string after_launch;
    PlayLocks locks{};  // given back together with `busy`
};

// Runs until the game has ended: by itself, or killed (SIGKILL, then reaped) once a stop request arrives or the
// stop channel is dropped. `busy` and the folder locks are given back before the window is shown and before the
// event is sent. With "close" and exit status 0 the launcher ends with status 0 and no event.
void watch_game(GameWatch watch, const WatcherEffects& effects);

// watch_game on a detached thread of its own: a game may run for hours and must not hold a task of the pool.
void spawn_watcher(GameWatch watch, WatcherEffects effects);

}  // namespace hml::commands
