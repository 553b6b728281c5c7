/*
 * Lets tests find, inspect and drive the windows of an X server. Finding, viewing and input go
 * through the command line tools xwininfo and xdotool; the other queries and the close request
 * talk to the server through Xlib, with a connection of their own for the length of one call.
 * Windows are passed around as the hex text that find_windows returns, and parse_id turns it back
 * into a number for Xlib.
 */
#include "support/x_windows.hpp"

#include <algorithm>
#include <regex>
#include <sstream>
#include <unordered_set>

#include "support/child_process.hpp"

// Last: Xlib defines short macros (None, Status, Success).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
        // From the sample line the groups are 0x20000e, Hollowmere, 1060 and 680. Lines without a
        // quoted title do not match and are passed over.
        if (std::regex_search(line, m, line_re) && m[2] == title) {
            found.push_back({m[1], m[2], std::stoi(m[3]), std::stoi(m[4])});
        }
    }
    return found;
}

bool is_viewable(const std::string& id) {
    auto info = run_capture({"/usr/bin/xwininfo", "-id", id});
    // A tool that fails, for instance because the window is gone, counts as not viewable.
    return info && info->find("Map State: IsViewable") != std::string::npos;
}

bool click_in_window(const std::string& id, int x, int y) {
    // A pause between moving and pressing lets the page see the pointer arrive first, as with a real mouse.
    return bool(run_capture({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                             "sleep", "0.1", "click", "1"}));
}

bool type_in_window(const std::string& id, const std::string& text) {
    // Without a window manager the keyboard goes where the focus was set; a pause between keys lets a loaded
    // machine's page take each one.
    return bool(run_capture({"/usr/bin/xdotool", "windowfocus", id, "sleep", "0.2", "type", "--delay", "50", text}));
}

}  // namespace hml::test

namespace hml::test {
namespace {

// Closes the connection on whichever return a function takes. d is null when no server can be
// reached, so callers test it before use.
struct Display_ {
    Display* d = XOpenDisplay(nullptr);
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};

// Base 16 accepts the 0x in front; text that is no number makes stoul throw.
Window parse_id(const std::string& id) { return static_cast<Window>(std::stoul(id, nullptr, 16)); }

}  // namespace

long window_pid(const std::string& id) {
    Display_ display;
    if (!display.d) return -1;
    // True asks for the atom only if it exists already: if nobody has made it, no window can carry
    // the property.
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
        // Xlib hands over 32-bit items as an array of unsigned long, even where a long has 64
        // bits, so the value must be read through that type.
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
}

std::optional<std::pair<std::string, std::string>> wm_class(const std::string& id) {
    Display_ display;
    if (!display.d) return std::nullopt;
    XClassHint hint{};
    if (!XGetClassHint(display.d, parse_id(id), &hint)) return std::nullopt;
    // The names are copied before Xlib's own strings are freed below.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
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
    // With an empty event mask the event goes to the client that created the window. Success means
    // it was sent, not that the window has closed.
    Status sent = XSendEvent(display.d, event.xclient.window, False, NoEventMask, &event);
    XFlush(display.d);
    return sent != 0;
}

std::optional<std::pair<int, int>> min_size(const std::string& id) {
    Display_ display;
    if (!display.d) return std::nullopt;
    XSizeHints hints{};
    long supplied = 0;
    // Without the PMinSize flag the minimum fields carry no request, even if other hints are set.
    if (!XGetWMNormalHints(display.d, parse_id(id), &hints, &supplied) || !(hints.flags & PMinSize))
        return std::nullopt;
    return std::pair{hints.min_width, hints.min_height};
}

std::optional<std::size_t> window_colours(const std::string& id) {
    Display_ display;
    if (!display.d) return std::nullopt;
    const int screen = DefaultScreen(display.d);
    const Window root = RootWindow(display.d, screen);
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display.d, parse_id(id), &attributes) ||
        !XTranslateCoordinates(display.d, parse_id(id), root, 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    const int width = attributes.width, height = attributes.height;
    // The window is cut to the part on the screen, because XGetImage fails for a rectangle
    // reaching outside the root window. A window 100 wide at x = -20 gives left 0 and right 80, so
    // 80 columns are read.
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(DisplayWidth(display.d, screen), x + width);
    const int bottom = std::min(DisplayHeight(display.d, screen), y + height);
    if (right <= left || bottom <= top) return std::nullopt;
    // Read from the root window, so whatever lies over the window is counted as well.
    XImage* image = XGetImage(display.d, root, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    std::unordered_set<unsigned long> colours;
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column) colours.insert(XGetPixel(image, column, row));
    }
    // Frees the pixel data along with the image.
    XDestroyImage(image);
    return colours.size();
}

}  // namespace hml::test
