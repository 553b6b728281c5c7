// With the desktop's text scaling at 1.25 (GDK_DPI_SCALE), WebKit zooms the whole page by 1.25: the window
// "main" opens and stays large enough that the page always has the sizes it is laid out for, also when the
// desktop's setting changes while the window is open.
#include "shell/text_scale.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/app_config.hpp"
#include "shell/shell.hpp"
#include "support/app_run.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace hml::generated {
const hml::shell::Assets& test_page_assets();
}

namespace hml::shell {
namespace {

using namespace std::chrono_literals;

TEST(TextScale, ZoomAndLengths) {
    struct Case {
        double dpi;
        double zoom;
        int length, zoomed;
    };
    for (const Case& c : std::vector<Case>{{96, 1.0, 860, 860},
                                           {120, 1.25, 860, 1075},
                                           {120, 1.25, 580, 725},
                                           {127.68, 1.33, 580, 772},  // 771.4: rounded up, never less page
                                           {105.6, 1.1, 860, 946},
                                           {72, 1.0, 860, 860},     // smaller text keeps the window's own sizes
                                           {-1, 1.0, 860, 860}}) {  // GDK's "not set"
        const double zoom = page_zoom_for_dpi(c.dpi);
        EXPECT_NEAR(zoom, c.zoom, 1e-9) << c.dpi;
        EXPECT_EQ(zoomed_length(c.length, zoom), c.zoomed) << c.dpi;
    }
}

// One window at a time under GDK_DPI_SCALE, which GDK reads once per process: the case runs in a child.
constexpr const char* child_marker = "HML_TEXT_SCALE_CHILD";

GtkWindow* main_window() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WINDOW(w->data);
    }
    g_list_free(all);
    return found;
}

TEST(TextScale, InTheChildProcess) {
    if (!getenv(child_marker)) GTEST_SKIP() << "started by TextScale.ThePageKeepsItsSizesAtTheDesktopsTextScale";
    hml::test::TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "xdg-cache").c_str(), 1);

    // Each step: what the page and the window measure once they agree, then what the test does next.
    nlohmann::json seen = nlohmann::json::array();
    std::pair<int, int> asked_at{0, 0};  // the window's size when the last change was asked for
    Builder builder;
    builder.invoke_handler([&](Invocation& call) {
        if (call.command != "seen") return false;
        GtkWindow* window = main_window();
        int width = 0, height = 0;
        if (window) gtk_window_get_size(window, &width, &height);
        // A change has come through once the window has left the size it had when the change was asked for,
        // and the page, at the zoom the desktop's resolution gives, fills the window (to a page pixel).
        const double zoom =
            window ? page_zoom_for_dpi(gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(window)))) : 1;
        auto fills = [&](const char* page, int length) {
            return call.args.contains(page) && std::abs(call.args[page].get<double>() * zoom - length) <= zoom;
        };
        if (!window || std::pair(width, height) == asked_at || !fills("width", width) || !fills("height", height)) {
            call.responder.resolve("true");  // not yet: the page asks again
            return true;
        }
        seen.push_back({{"page", call.args}, {"window", {width, height}}});
        if (seen.size() == 1 || seen.size() == 2) {
            // The desktop's font DPI goes from 96 to 144 while the window is open: under GDK_DPI_SCALE 1.25 the
            // page's zoom goes to 1.875.
            asked_at = {width, height};
            if (seen.size() == 2) g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 144 * 1024, nullptr);
            gtk_window_resize(window, 1, 1);  // as small as it lets itself be made
            call.responder.resolve("true");
        } else {
            call.responder.resolve("false");
            call.app.exit(0);
        }
        return true;
    });
    Context context = core::build_context(generated::test_page_assets());
    context.window.url_path = "/zoom.html";
    auto code = hml::test::run_until_exit(builder, {}, std::move(context), 60s);
    std::printf("seen %s\n", seen.dump().c_str());
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0) << "the page and the window never agreed";
}

TEST(TextScale, ThePageKeepsItsSizesAtTheDesktopsTextScale) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    hml::test::ChildOptions options;
    options.argv = {"/proc/self/exe", "--gtest_filter=TextScale.InTheChildProcess"};
    options.env = {{"GDK_DPI_SCALE", "1.25"}, {child_marker, "1"}};
    auto child = hml::test::ChildProcess::start(options);
    ASSERT_TRUE(child) << child.error();
    auto status = child->wait_for(90s);
    ASSERT_EQ(status, std::optional<int>(0)) << child->stdout_text() << child->stderr_text();
    const std::string out = child->stdout_text();
    const auto at = out.find("seen ");
    ASSERT_NE(at, std::string::npos) << out;
    const auto seen = nlohmann::json::parse(out.substr(at + 5, out.find('\n', at) - at - 5));
    ASSERT_EQ(seen.size(), 3u) << seen;
    // Opening: the page gets its 1060 × 680; at the smallest its 860 × 580, at 1.25 and after the change to 1.875.
    EXPECT_EQ(seen[0]["page"], (nlohmann::json{{"width", 1060}, {"height", 680}})) << seen;
    EXPECT_EQ(seen[0]["window"], (nlohmann::json{1325, 850})) << seen;
    EXPECT_EQ(seen[1]["window"], (nlohmann::json{1075, 725})) << seen;
    EXPECT_EQ(seen[2]["window"], (nlohmann::json{1613, 1088})) << seen;
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_GE(seen[i]["page"]["width"].get<int>(), 860) << seen;
        EXPECT_GE(seen[i]["page"]["height"].get<int>(), 580) << seen;
    }
}

}  // namespace
}  // namespace hml::shell
