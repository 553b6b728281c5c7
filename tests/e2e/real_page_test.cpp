// The real program with its real embedded page: with no backend answering it shows the sign-in view.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "support/child_process.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback port that is bound but never listens, so every connection to it is refused at once.
class ClosedPort {
  public:
    // The zeroed address leaves the port at 0, so bind lets the kernel pick a free one, and
    // getsockname then reads back which it was. Holding the socket open keeps that port reserved
    // for as long as the object lives.
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    // The object owns its descriptor: a copy would close the same number a second time, by then
    // perhaps another file's.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Asks xwininfo about the window and picks four numbers out of its text; the first one missing
// turns the whole result into an error, so a half-filled rectangle is never returned.
std::expected<Rect, std::string> window_rect(const std::string& id) {
    auto info = run_capture({"/usr/bin/xwininfo", "-id", id});
    if (!info) return std::unexpected(info.error());
    Rect r;
    // The two positions accept a minus sign, since a window may start left of or above the
    // screen's origin; sizes cannot be negative.
    const std::pair<const char*, int*> fields[] = {{"Absolute upper-left X:\\s*(-?\\d+)", &r.x},
                                                   {"Absolute upper-left Y:\\s*(-?\\d+)", &r.y},
                                                   {"Width:\\s*(\\d+)", &r.width},
                                                   {"Height:\\s*(\\d+)", &r.height}};
    for (const auto& [pattern, out] : fields) {
        std::smatch m;
        if (!std::regex_search(*info, m, std::regex(pattern)))
            return std::unexpected("xwininfo: no " + std::string(pattern));
        *out = std::stoi(m[1]);
    }
    return r;
}

// The defaults describe a blank picture, so a value that was never filled in fails the test's
// checks.
struct Colours {
    std::size_t distinct = 0;
    double top_share = 1.0;  // share of the most common colour
};

// The colours inside `area` of a screenshot.
std::expected<Colours, std::string> colours_in(const fs::path& png, Rect area) {
    GError* error = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!pb) {
        // The message is copied into the string before the GError that holds it is freed.
        std::string text = error ? error->message : "cannot read the screenshot";
        if (error) g_error_free(error);
        return std::unexpected(text);
    }
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* data = gdk_pixbuf_get_pixels(pb);
    std::map<std::uint32_t, std::size_t> counts;
    std::size_t total = 0;
    // The area is clipped to the picture: with x = -10 and width = 100, columns 0 to 89 are
    // counted.
    for (int y = std::max(0, area.y); y < std::min(h, area.y + area.height); ++y) {
        for (int x = std::max(0, area.x); x < std::min(w, area.x + area.width); ++x) {
            // Rows are stepped by the stride because they may end in padding, and pixels by the
            // channel count, which is 4 when there is alpha.
            const guchar* p = data + y * stride + x * channels;
            // Packs red, green and blue into one key, so bytes 0x12, 0x34, 0x56 become 0x123456;
            // alpha is left out.
            ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
            ++total;
        }
    }
    g_object_unref(pb);
    Colours c;
    c.distinct = counts.size();
    std::size_t top = 0;
    for (const auto& [colour, n] : counts) top = std::max(top, n);
    // An area wholly outside the picture has no pixels; it counts as blank instead of dividing by
    // zero.
    c.top_share = total ? static_cast<double>(top) / static_cast<double>(total) : 1.0;
    return c;
}

TEST(RealPage, ShowsTheSignInViewWithoutABackend) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempDir home;
    ClosedPort backend;
    write_bytes(home / "launcher" / "settings.json",
                "{\"backendUrl\": \"http://127.0.0.1:" + std::to_string(backend.port()) +
                    "\", \"seenVersion\": \"" HML_VERSION "\"}");  // seen: no changelog over the view

    auto launcher = start_launcher_in(home);
    ASSERT_TRUE(launcher) << launcher.error();

    auto mapped = wait_for_launcher_window(*launcher);
    ASSERT_TRUE(mapped) << "no window; stderr:\n" << launcher->stderr_text();
    const std::string window = mapped->id;
    auto rect = window_rect(window);
    ASSERT_TRUE(rect) << rect.error();

    // The page draws once its first commands have failed; wait until the window holds a real picture.
    const fs::path shot = fs::path(HML_BINARY_DIR) / "e2e-real-page.png";
    Colours seen;
    std::string failure;
    // The wait's own result is not used: the checks below judge the last picture measured, and
    // `failure` holds an error only if the latest attempt failed.
    wait_until(
        [&] {
            auto taken = take_screenshot(shot);
            if (!taken) {
                failure = taken.error();
                return false;
            }
            auto c = colours_in(shot, *rect);
            if (!c) {
                failure = c.error();
                return false;
            }
            failure.clear();
            seen = *c;
            // Both conditions must hold. In a 1060x680 window, 720800 pixels, more than 14416 must
            // differ from the commonest colour.
            return seen.distinct >= 32 && seen.top_share < 0.98;
        },
        90s, 500ms);
    EXPECT_EQ(failure, "");
    EXPECT_GE(seen.distinct, 32u) << "the window looks blank; see " << shot;
    EXPECT_LT(seen.top_share, 0.98) << "the window looks blank; see " << shot;

    // Still up: failed backend calls are answers, not crashes.
    EXPECT_FALSE(launcher->wait_for(2s).has_value()) << launcher->stderr_text();
    // A process ended by a signal is reported as 128 plus its number, here 128 + 15 = 143.
    EXPECT_EQ(launcher->stop(10s), 128 + SIGTERM);
}

}  // namespace
}  // namespace hml::test
