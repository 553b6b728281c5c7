#include "commands/game_watcher.hpp"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/shell.hpp"

namespace hml::commands {

WatcherEffects shell_effects(const shell::AppHandle& app, bool window) {
    WatcherEffects effects;
    effects.emit = [app](const install::GameEvent& event) { install::emit_game_event(app, event); };
    if (window) {
        effects.show_window = [app] {
            app.show_window();
            app.focus_window();
        };
    }
    effects.exit = [app](int code) { app.exit(code); };
    return effects;
}

void watch_game(GameWatch watch, const WatcherEffects& effects) {
    install::GameEvent end{false, std::nullopt, false};
    support::WaitResult waited = watch.child.wait(std::nullopt, watch.stop.fd());
    if (waited.end == support::WaitEnd::other_fd) {
        // A stop request, or the sending end was dropped: both mean stop. The status of the killed game is
        // of no interest, and a game already gone cannot be signalled, so there is nothing to wait for then.
        watch.child.kill_and_reap();
        end.stopped = true;
    } else if (waited.end == support::WaitEnd::exited) {
        end.code = waited.status.code;  // none when a signal ended it
    }
    // The locks first: a Play pressed the moment `busy` clears must find them free.
    watch.locks.release();
    watch.busy->store(false);
    if (effects.show_window) {
        if (watch.after_launch == "close" && end.code == 0) {
            if (effects.exit) effects.exit(0);
            return;
        }
        effects.show_window();
    }
    if (effects.emit) effects.emit(end);
}

void spawn_watcher(GameWatch watch, WatcherEffects effects) {
    auto job = std::make_shared<std::pair<GameWatch, WatcherEffects>>(std::move(watch), std::move(effects));
    try {
        std::thread([job] { watch_game(std::move(job->first), job->second); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: watch here, so the game's end still clears busy and reaches the page.
        watch_game(std::move(job->first), job->second);
    }
}

}  // namespace hml::commands
