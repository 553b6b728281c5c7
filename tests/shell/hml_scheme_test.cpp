// The hml picture scheme in the real web view: pictures of a temporary instance drawn on a canvas and read back, and
// every request the view started answered, even one whose answer was still queued when the window went.
#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.hpp"
#include "core/app_state.hpp"
#include "page/image_request.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "support/app_run.hpp"
#include "support/temp_dir.hpp"

namespace hml::generated {
// Runs the shell on test pages to check how hml requests are served and that none is left open. In
// the first run the page asks for its cases, tries each through the real handler and reports the
// results under the case's own string; the report also ends the run. In the second a handler of
// the test's own keeps the requests, and the check reads a process-wide log, filled by a
// replacement of WebKit's finishing function that notes the URI and passes the call on.
const hml::shell::Assets& test_page_assets();
}

namespace {

std::mutex answered_mutex;
std::vector<std::string> answered_uris;

}  // namespace

// WebKit tells nobody when a request has been answered: the shell's one way of answering is watched here on its way
// to WebKit's own.
extern "C" void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                               WebKitURISchemeResponse* response) {
    using Finish = void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*);
    // RTLD_NEXT skips this definition and finds the following one in load order; calling the
    // function by name would come back here without end. The static keeps the lookup to the first
    // call.
    static const auto finish =
        reinterpret_cast<Finish>(dlsym(RTLD_NEXT, "webkit_uri_scheme_request_finish_with_response"));
    {
        std::lock_guard lock(answered_mutex);
        // The string belongs to the request, so it is copied before the request is passed on, and
        // the lock is let go before WebKit's code runs.
        answered_uris.emplace_back(webkit_uri_scheme_request_get_uri(request));
    }
    finish(request, response);
}

namespace hml::page {
namespace {

namespace fs = std::filesystem;
using Pixel = std::array<int, 4>;

// A PNG of 2x2 opaque pixels, row by row.
std::string png_of(const std::array<Pixel, 4>& pixels) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2);
    guchar* data = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int i = 0; i < 4; ++i) {
        // Rows may be padded, so the offset uses the stride rather than 8 bytes a row: pixel 3 is
        // row 1, column 1, and its bytes start at stride + 4.
        for (int c = 0; c < 4; ++c) data[(i / 2) * stride + (i % 2) * 4 + c] = static_cast<guchar>(pixels[i][c]);
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pb);
    return bytes;
}

nlohmann::json flat(const std::array<Pixel, 4>& pixels) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : pixels) {
        for (int c : p) list.push_back(c);
    }
    return list;
}

// Full alpha keeps the comparison exact, since a canvas may round colours that are partly
// transparent; four different colours show swapped rows or columns.
const std::array<Pixel, 4> shot_pixels = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}};
const std::array<Pixel, 4> wall_pixels = {{{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {1, 2, 3, 255}}};
const std::array<Pixel, 4> secret_pixels = {{{9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}}};

struct PageRun {
    int exit_code = -1;
    std::string error;
    nlohmann::json report;
};

PageRun run_page(const fs::path& data_dir) {
    PageRun run;
    auto state = core::new_app_state_in(data_dir, {}, {});

    shell::Builder builder;
    builder.register_uri_scheme_async("hml", spawn_image_request);
    builder.invoke_handler([&](shell::Invocation& call) {
        if (call.command == "hml_cases") {
            // The raw entries are already percent-encoded: %2F%2E%2E%2F decodes to /../, and %00
            // puts a NUL after pic+1.png, where handling the name as a C string would cut it down
            // to a picture that exists.
            const nlohmann::json cases = {
                {"ids",
                 {"screenshots/pic+1.png", "wallpapers/WALL.PNG", "screenshots/escape.png", "screenshots/../secret.png",
                  "screenshots/missing.png", "Screenshots/pic+1.png"}},
                {"raw",
                 {"hml://localhost/screenshots/pic+1.png", "hml://localhost/screenshots%2F%2E%2E%2Fsecret.png",
                  "hml://localhost/screenshots%2Fpic%2B1.png%00.png"}}};
            call.responder.resolve(cases.dump());
        } else if (call.command == "report") {
            run.report = call.args;
            call.responder.resolve("null");
            call.app.exit(0);
        } else {
            return false;
        }
        return true;
    });

    shell::Context context = core::build_context(generated::test_page_assets());
    context.window.url_path = "/hml.html";
    auto setup = [&](shell::AppHandle& handle) -> std::expected<void, std::string> {
        handle.manage(state);
        return {};
    };
    auto code = hml::test::run_until_exit(builder, setup, std::move(context));
    if (code) {
        run.exit_code = *code;
    } else {
        run.error = code.error();
    }
    return run;
}

TEST(HmlScheme, PicturesReachTheCanvasAndEscapesAreRefused) {
    test::TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);  // WebKit's own files stay in the temp folder
    setenv("XDG_CACHE_HOME", (dir / "xdg-cache").c_str(), 1);
    const fs::path game = dir / "data" / "game";  // the default pack's instance
    test::write_bytes(game / "screenshots" / "pic+1.png", png_of(shot_pixels));
    // The upper-case extension must be accepted, whereas the folder name keeps its case:
    // Screenshots/pic+1.png is among the refused.
    test::write_bytes(game / "config" / "hmc_1_21_1_nf" / "wallpapers" / "WALL.PNG", png_of(wall_pixels));
    test::write_bytes(game / "secret.png", png_of(secret_pixels));
    // The link's own path lies inside screenshots and looks ordinary, so only following it to its
    // target shows that it leaves the folder.
    fs::create_symlink(game / "secret.png", game / "screenshots" / "escape.png");

    const PageRun run = run_page(dir / "data");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.exit_code, 0) << "99 means the page never reported";
    ASSERT_FALSE(run.report.contains("crashed")) << run.report.dump();
    const auto& r = run.report["results"];

    const nlohmann::json shot = {{"loaded", true}, {"width", 2}, {"height", 2}, {"pixels", flat(shot_pixels)}};
    EXPECT_EQ(r["screenshots/pic+1.png"], shot) << "refused or tainted: the CORS header is missing";
    EXPECT_EQ(r["hml://localhost/screenshots/pic+1.png"], shot);
    EXPECT_EQ(r["wallpapers/WALL.PNG"],
              (nlohmann::json{{"loaded", true}, {"width", 2}, {"height", 2}, {"pixels", flat(wall_pixels)}}));

    // The whole object is compared, so a refused picture must report no size or pixels, and a
    // refusal looks the same to the page as a missing file.
    const nlohmann::json refused = {{"loaded", false}};
    for (const char* key :
         {"screenshots/escape.png", "screenshots/../secret.png", "screenshots/missing.png", "Screenshots/pic+1.png",
          "hml://localhost/screenshots%2F%2E%2E%2Fsecret.png", "hml://localhost/screenshots%2Fpic%2B1.png%00.png"}) {
        EXPECT_EQ(r[key], refused) << key;
    }
}

TEST(HmlScheme, EveryRequestStartedIsAnsweredWhenTheWindowGoes) {
    {
        std::lock_guard lock(answered_mutex);
        answered_uris.clear();
    }
    // One request whose answer is queued behind the end of the loop, one never answered by its handler.
    std::vector<shell::SchemeRequest> requests;
    shell::Builder builder;
    builder.register_uri_scheme_async("hml", [&](shell::SchemeRequest request) {
        // Keeping the request keeps its responder alive past the end of the run, so the answer for
        // the held one cannot come from its responder being destroyed.
        requests.push_back(std::move(request));
        // The two may arrive in either order, so nothing happens until both are here, and the one
        // to answer is picked by path.
        if (requests.size() < 2) return;
        requests.front().app.exit(0);
        // Runs in the same turn as the quit, so the answer it queues is left for after the loop.
        shell::post_to_main([&] {
            for (auto& started : requests) {
                if (started.path == "/queued") started.responder.respond({200, "text/plain", "late", {}});
            }
        });
    });
    shell::Context context = core::build_context(generated::test_page_assets());
    context.window.url_path = "/unanswered.html";
    auto code = hml::test::run_until_exit(builder, {}, std::move(context), std::chrono::seconds(60));
    ASSERT_TRUE(code) << code.error();
    ASSERT_EQ(*code, 0) << "99: the page's requests never came";
    ASSERT_EQ(requests.size(), 2u);

    std::vector<std::string> answered;
    {
        std::lock_guard lock(answered_mutex);
        for (const auto& uri : answered_uris) {
            // The log is not limited to one scheme; hmapp: does not begin with hml:, so requests
            // for the app's own pages drop out.
            if (uri.starts_with("hml:")) answered.push_back(uri);
        }
    }
    // Sorting frees the check from the order of the answers; duplicates stay, so a request
    // answered twice would fail it too.
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<std::string>{"hml://localhost/held", "hml://localhost/queued"}));
}

}  // namespace
}  // namespace hml::page
