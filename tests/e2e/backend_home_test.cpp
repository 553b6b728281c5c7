// The real program with a stored session for a fake backend: it asks the backend what it offers, the account with
// the stored bearer token and the server status, and reaches the signed-in page.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"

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
    backend.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"none","message":""})", 404));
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
                "{\"backendUrl\": \"" + backend.url() + "\", \"seenVersion\": \"0.2.3\"}");
    write_bytes(home / "launcher" / "session.json",
                R"({"session":"tok-e2e","expiresAt":4102444800,"name":"ann","backend":")" + backend.url() + "\"}");

    auto launcher = start_launcher_in(home);
    ASSERT_TRUE(launcher) << launcher.error();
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
        EXPECT_EQ(seen.header("user-agent"), "hm-launcher/0.2.3") << seen.path;
    }
    EXPECT_EQ(launcher->stop(10s), 128 + SIGTERM);
}

}  // namespace
}  // namespace hml::test
