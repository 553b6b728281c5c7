#include "support/x_windows.hpp"

#include <regex>
#include <sstream>

#include "support/child_process.hpp"

// Last: Xlib defines short macros (None, Status, Success).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace hml::test {

std::expected<std::vector<XWindow>, std::string> find_windows(const std::string& title) {
    auto tree = run_capture({"/usr/bin/xwininfo", "-root", "-tree"});
    if (!tree) return std::unexpected(tree.error());
    // Lines look like:   0x20000e "Hollowmere": ("hm-launcher" "Hm-launcher")  1060x680+110+172  +110+172
    static const std::regex line_re(R"re(^\s*(0x[0-9a-f]+) "((?:[^"\\]|\\.)*)":.*?\s(\d+)x(\d+)[+-])re");
    std::vector<XWindow> found;
    std::istringstream lines(*tree);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, line_re) && m[2] == title) {
            found.push_back({m[1], m[2], std::stoi(m[3]), std::stoi(m[4])});
        }
    }
    return found;
}

bool is_viewable(const std::string& id) {
    auto info = run_capture({"/usr/bin/xwininfo", "-id", id});
    return info && info->find("Map State: IsViewable") != std::string::npos;
}

bool click_in_window(const std::string& id, int x, int y) {
    // A pause between moving and pressing lets the page see the pointer arrive first, as with a real mouse.
    return bool(run_capture({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                             "sleep", "0.1", "click", "1"}));
}

}  // namespace hml::test

namespace hml::test {
namespace {

struct Display_ {
    Display* d = XOpenDisplay(nullptr);
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};

Window parse_id(const std::string& id) { return static_cast<Window>(std::stoul(id, nullptr, 16)); }

}  // namespace

long window_pid(const std::string& id) {
    Display_ display;
    if (!display.d) return -1;
    Atom pid_atom = XInternAtom(display.d, "_NET_WM_PID", True);
    if (pid_atom == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display.d, parse_id(id), pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
}

bool close_window(const std::string& id) {
    Display_ display;
    if (!display.d) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = parse_id(id);
    event.xclient.message_type = XInternAtom(display.d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display.d, event.xclient.window, False, NoEventMask, &event);
    XFlush(display.d);
    return sent != 0;
}

}  // namespace hml::test
