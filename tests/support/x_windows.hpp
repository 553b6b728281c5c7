// Looking at the windows of the X server named by $DISPLAY (through xwininfo).
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace hml::test {

struct XWindow {
    std::string id;  // "0x..."
    std::string title;
    int width = 0, height = 0;
};

// Top-level and child windows whose title is exactly `title`.
std::expected<std::vector<XWindow>, std::string> find_windows(const std::string& title);

// True when the window is mapped and viewable.
bool is_viewable(const std::string& id);

// The process that owns the window (its _NET_WM_PID), or -1.
long window_pid(const std::string& id);

// A left click at (x, y) inside the window, as a player's mouse makes it (through xdotool).
bool click_in_window(const std::string& id, int x, int y);

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
bool close_window(const std::string& id);

}  // namespace hml::test
