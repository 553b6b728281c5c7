// The road of `play`: account, manifest, install, game token, command line, start, watcher. The shell and the
// install pipeline come in from outside so tests can watch the road with their own.
#pragma once

#include <functional>

#include "backend/records.hpp"
#include "commands/game_watcher.hpp"
#include "core/app_state.hpp"
#include "install/install_game.hpp"
#include "install/job/progress.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::commands {

using Installer =
    std::function<core::Result<install::InstallResult>(const install::InstallJob&, const backend::Manifest&, bool)>;

struct PlayShell {
    install::ProgressFn progress;
    WatcherEffects effects;             // show_window set only when there is a window
    std::function<void()> hide_window;  // empty: there is no window
};

PlayShell play_shell(const shell::AppHandle& app);

// Takes `busy` by one swap ("already_running" when it was set, leaving it alone), then the locks of the data and
// game folders ("already_running" too when another copy of the launcher holds one); every later way out, a
// rejection or an exception, gives both back; once the game runs, its watcher owns them.
core::Result<void> play_with(core::AppState& state, bool repair, const PlayShell& shell, const Installer& install);

}  // namespace hml::commands
