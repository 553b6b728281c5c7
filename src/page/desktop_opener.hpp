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

// A desktop opener hands the target over and exits at once; one that hangs is killed after this.
inline constexpr std::chrono::milliseconds opener_wait_limit{5000};

// Runs the candidates in order, each with its standard streams on /dev/null, until one exits with
// status 0. Fails with "io" and the last failure's text; an opener that does not exit within `limit`
// is killed and reported at once, without trying the rest.
core::Result<void> open_with_desktop(const std::string& target, const std::vector<OpenerCandidate>& candidates,
                                     std::chrono::milliseconds limit = opener_wait_limit);

}  // namespace hml::page
