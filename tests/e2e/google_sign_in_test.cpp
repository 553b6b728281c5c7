// Google sign-in in the real window on a desktop whose opener stays in the foreground with the browser it started
// (xdg-open on a desktop it does not know): the sign-in still reaches the signed-in page, and the browser outlives
// both the sign-in and the launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/google_browser.hpp"
#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/launcher_run.hpp"
#include "support/lingering_opener.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// In the 1060x680 window: the signed-out page's Google button, the signed-in page's Play button.
constexpr int google_x = 760, google_y = 532;
constexpr int play_x = 960, play_y = 620;

// The value of `key` in the address's query, as sent (still percent-encoded).
std::string url_query_value(const std::string& url, const std::string& key) {
    auto at = url.find("&" + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return url.substr(at, url.find('&', at) - at);
}

bool asked_with_token(const HttpServer& server, const std::string& what, const std::string& authorization) {
    for (const auto& seen : server.requests()) {
        if (seen.method + " " + seen.path == what && seen.header("authorization") == authorization) return true;
    }
    return false;
}

TEST(GoogleSignIn, AnOpenerThatStaysWithTheBrowserStillReachesTheSignedInPage) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempDir home;
    HttpServer backend;
    backend.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":"cid-e2e"})"));
    backend.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"none","message":""})", 404));
    backend.reply("GET", "/v1/status", Reply::json("[]"));
    backend.reply("POST", "/google/token", Reply::json(R"({"id_token":"idt-e2e"})"));
    backend.reply("POST", "/v1/launcher/google",
                  Reply::json(R"({"session":"tok-g","expiresAt":4102444800,"name":"ann"})"));
    backend.route("GET", "/v1/launcher/me", [](const SeenRequest& r) {
        if (r.header("authorization") != "Bearer tok-g") {
            return Reply::json(R"({"error":"unauthorized","message":""})", 401);
        }
        return Reply::json(R"({"name":"ann","email":"ann@example.org","uuid":null,"skin":null})");
    });
    write_bytes(home / "launcher" / "settings.json",
                nlohmann::json{{"backendUrl", backend.url()}, {"seenVersion", HML_VERSION}}.dump());
    write_bytes(home / "endpoints.json", nlohmann::json{{"googleAuth", backend.url() + "/google/auth"},
                                                        {"googleToken", backend.url() + "/google/token"}}
                                             .dump());

    // The browser's part: the opener leaves the address it was given for the test to follow.
    const fs::path url_file = home / "browser-url";
    LingeringOpener xdg_open(home / "bin", "printf '%s' \"$1\" > '" + url_file.string() + ".new' && mv '" +
                                               url_file.string() + ".new' '" + url_file.string() + "'");
    const char* path = getenv("PATH");
    auto launcher =
        start_launcher_in(home, {HML_LAUNCHER_E2E_EXE,
                                 {{"HML_TEST_ENDPOINTS_FILE", (home / "endpoints.json").string()},
                                  {"PATH", (home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}}});
    ASSERT_TRUE(launcher) << launcher.error();
    auto window = wait_for_launcher_window(*launcher);
    ASSERT_TRUE(window) << "no window; stderr:\n" << launcher->stderr_text();
    const auto signed_out = fs::path(HML_BINARY_DIR) / "e2e-google-signed-out.png";
    ASSERT_TRUE(wait_until_painted(signed_out)) << "the window looks blank; see " << signed_out;

    // A click that lands while the page is still settling is simply made again.
    auto press_until = [&](int x, int y, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!click_in_window(window->id, x, y)) return false;
            if (wait_until(done, 5s, 100ms)) return true;
        }
        return false;
    };
    ASSERT_TRUE(press_until(google_x, google_y, [&] { return fs::exists(url_file); }))
        << "the opener was not run; see " << signed_out << "\n"
        << launcher->stderr_text();
    const std::string url = read_bytes(url_file);
    const std::string redirect = url_query_value(url, "redirect_uri");  // http%3A%2F%2F127.0.0.1%3A<port>
    const auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind("%3A") + 3)));
    exchange_raw(port, get_request("/?code=c-e2e&state=" + url_query_value(url, "state")), 10s);

    bool signed_in =
        wait_until([&] { return asked_with_token(backend, "GET /v1/launcher/me", "Bearer tok-g"); }, 60s, 100ms);
    ASSERT_TRUE(signed_in) << launcher->stderr_text();
    EXPECT_NE(read_bytes(home / "launcher" / "session.json").find("\"tok-g\""), std::string::npos);
    // The signed-in page is up: its Play button starts a Play, whose first questions reach the backend.
    EXPECT_TRUE(press_until(play_x, play_y, [&] {
        for (const auto& seen : backend.requests()) {
            if (seen.path == "/v1/launcher/manifest") return true;
        }
        return false;
    })) << "no Play on the signed-in page";
    EXPECT_TRUE(xdg_open.alive()) << "the browser was closed by the sign-in";

    EXPECT_EQ(launcher->stop(10s), 128 + SIGTERM);
    EXPECT_TRUE(xdg_open.alive()) << "the browser was closed with the launcher";
}

}  // namespace
}  // namespace hml::test
