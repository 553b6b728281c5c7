// The real program with a stored session for a fake backend: it asks the backend what it offers, the account with
// the stored bearer token and the server status, and reaches the signed-in page. The desktop's text is at 1.25
// (GDK_DPI_SCALE), and the backend holds the update check a while, as one that hangs would.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

bool asked(const HttpServer& server, const std::string& method, const std::string& path,
           const char* authorization = nullptr) {
    for (const auto& seen : server.requests()) {
        if (seen.method != method || seen.path != path) continue;
        if (!authorization || seen.header("authorization") == authorization) return true;
    }
    return false;
}

TEST(BackendHome, AStoredSessionReachesTheSignedInPage) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    HttpServer backend;
    backend.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":null})"));
    auto update_held = std::make_shared<Gate>();
    Reply no_update = Reply::json(R"({"error":"none","message":""})", 404);
    no_update.hold = update_held;
    backend.reply("GET", "/v1/launcher/update/linux-x86_64", no_update);
    backend.reply("GET", "/v1/status",
                  Reply::json(R"([{"id":"survival","online":true,"players":["ann"],"count":1,"max":20}])"));
    backend.route("GET", "/v1/launcher/me", [](const SeenRequest& r) {
        if (r.header("authorization") != "Bearer tok-e2e") {
            return Reply::json(R"({"error":"unauthorized","message":""})", 401);
        }
        return Reply::json(R"({"name":"ann","email":"ann@example.org","uuid":null,"skin":null})");
    });

    TempDir home;
    write_bytes(home / "launcher" / "settings.json",
                "{\"backendUrl\": \"" + backend.url() + "\", \"seenVersion\": \"" HML_VERSION "\"}");
    write_bytes(home / "launcher" / "session.json",
                R"({"session":"tok-e2e","expiresAt":4102444800,"name":"ann","backend":")" + backend.url() + "\"}");

    auto launcher = start_launcher_in(home, {.exe = {}, .env = {{"GDK_DPI_SCALE", "1.25"}}});
    ASSERT_TRUE(launcher) << launcher.error();

    // The window opens and stays at least 1.25 times its sizes, so the page keeps its own at that zoom (the page's
    // measure of them is the shell's text scale test).
    auto window = wait_for_launcher_window(*launcher);
    ASSERT_TRUE(window) << "no window; stderr:\n" << launcher->stderr_text();
    const auto mapped = std::chrono::steady_clock::now();
    EXPECT_EQ(std::pair(window->width, window->height), std::pair(1325, 850));
    EXPECT_EQ(min_size(window->id), std::pair(1075, 725));
    // From the page's first paint, and still while the update check (the start's first call) is held, the window
    // shows the start-up mark: its smooth edges have dozens of colours, an empty window one. The time is counted
    // from the mapping, before the page has asked anything.
    std::size_t colours = 0;
    wait_until(
        [&] {
            colours = window_colours(window->id).value_or(0);
            return colours >= 16;
        },
        60s, 50ms);  // the update check is held all the while: the limit only ends a hang
    EXPECT_GE(colours, 16u) << "an empty window while the backend holds its reply; see e2e-start-mark.png";
    if (colours < 16) {
        (void)take_screenshot(std::filesystem::path(HML_BINARY_DIR) / "e2e-start-mark.png");
    } else {
        std::printf("the start-up mark showed %lld ms after the window mapped\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mapped)
                            .count()));
    }
    ASSERT_TRUE(update_held->wait_arrivals(1, 60s)) << launcher->stderr_text();
    EXPECT_GE(window_colours(window->id).value_or(0), 16u);
    EXPECT_EQ(backend.requests().size(), 1u) << "the start waits on its first call";
    update_held->open();

    bool reached = wait_until(
        [&] {
            return !launcher->running() ||
                   (asked(backend, "GET", "/v1/launcher/config") &&
                    asked(backend, "GET", "/v1/launcher/me", "Bearer tok-e2e") && asked(backend, "GET", "/v1/status"));
        },
        60s, 250ms);
    ASSERT_TRUE(reached && launcher->running()) << launcher->stderr_text();
    // The page paints once its answers are in.
    const auto shot = std::filesystem::path(HML_BINARY_DIR) / "e2e-backend-home.png";
    bool painted = wait_until_painted(shot);
    EXPECT_TRUE(painted) << "the window looks blank; see " << shot;

    // The session was used, not forgotten; the status request carried no token.
    EXPECT_TRUE(std::filesystem::exists(home / "launcher" / "session.json"));
    for (const auto& seen : backend.requests()) {
        if (seen.path != "/v1/launcher/me" && seen.path != "/v1/launcher/me/token") {
            EXPECT_EQ(seen.header("authorization"), std::nullopt) << seen.path;
        }
        EXPECT_EQ(seen.header("user-agent"), "hm-launcher/" HML_VERSION) << seen.path;
    }
    EXPECT_EQ(launcher->stop(10s), 128 + SIGTERM);
}

}  // namespace
}  // namespace hml::test
