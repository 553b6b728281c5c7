// Opening a folder or address with the desktop's opener programs, without a shell.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace hml::page {

struct OpenerCandidate {
    std::string program;               // looked up on PATH
    std::vector<std::string> leading;  // arguments before the target
};

// "xdg-open", "gio open", "gnome-open", "kde-open --"; under WSL the Windows side's opener first.
std::vector<OpenerCandidate> opener_candidates(bool wsl);
bool running_under_wsl();

// How long an opener is given to answer. Most hand the target over and exit at once; on a desktop it does not
// know, xdg-open runs the browser or file manager itself and exits only when the player closes it. Short,
// since a folder is opened on the main thread.
inline constexpr std::chrono::milliseconds opener_wait_limit{500};

// Runs the candidates in order, each in a session of its own with its standard streams on /dev/null, until one
// succeeds: it exits with status 0, or is still running after `limit` (it has started its program). Such an
// opener is never killed, neither now nor when this process stops a game or exits, and is reaped when it ends.
// Fails with "io" and the last failure's text when every candidate failed to start or exited with a failure.
core::Result<void> open_with_desktop(const std::string& target, const std::vector<OpenerCandidate>& candidates,
                                     std::chrono::milliseconds limit = opener_wait_limit);

}  // namespace hml::page
