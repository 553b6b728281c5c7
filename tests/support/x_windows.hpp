// Looking at the windows of the X server named by $DISPLAY (through xwininfo).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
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

// The window's WM_CLASS: its instance name and its class name.
std::optional<std::pair<std::string, std::string>> wm_class(const std::string& id);

// A left click at (x, y) inside the window, as a player's mouse makes it (through xdotool).
bool click_in_window(const std::string& id, int x, int y);

// Gives the window the keyboard and types `text` into whatever holds the focus inside it (through xdotool).
bool type_in_window(const std::string& id, const std::string& text);

// The smallest size the window asks the window manager to keep (its WM_NORMAL_HINTS), when it names one.
std::optional<std::pair<int, int>> min_size(const std::string& id);

// The number of distinct colours of the window's part on the screen, read straight from the X server, which is
// quicker than a screenshot; nothing when it cannot be read.
std::optional<std::size_t> window_colours(const std::string& id);

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
bool close_window(const std::string& id);

}  // namespace hml::test
