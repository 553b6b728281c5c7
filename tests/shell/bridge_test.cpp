// The shell under a real X server, on the tests' own page: the page reports what it saw through a command.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/game_watcher.hpp"
#include "core/app_config.hpp"
#include "install/job/progress.hpp"
#include "shell/shell.hpp"
#include "support/app_run.hpp"

namespace hml::generated {
const hml::shell::Assets& test_page_assets();
}

namespace hml::shell::test {
namespace {

struct PageRun {
    int exit_code = -1;
    std::string error;            // the shell's own failure, if it could not run
    nlohmann::json report;        // what the page saw, sent through the `report` command
    nlohmann::json finish;        // sent last, after the page tried to leave the app origin
    int forged_calls = 0;         // calls of `forged`, which only a forged message would make
    int outside_connections = 0;  // connections that reached the test's loopback listener
};

// A 1x1 PNG picture.
const unsigned char pixel_png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                   0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                   0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A loopback listener that only counts who reaches it; nothing on the page may.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    int accepted() {
        int count = 0;
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(c);
        return count;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

PageRun run_test_page() {
    PageRun run;
    Listener listener;
    Builder builder;
    builder.register_uri_scheme_async("hml", [](SchemeRequest request) {
        // Answered from a thread of its own, as the launcher's picture scheme does.
        std::thread([request = std::move(request)]() mutable {
            if (request.path != "/pixel") return;  // the responder answers 404 when it goes
            request.responder.respond({200,
                                       "image/png",
                                       std::string(std::begin(pixel_png), std::end(pixel_png)),
                                       {{"Access-Control-Allow-Origin", app_origin()}}});
        }).detach();
    });
    builder.invoke_handler([&](Invocation& call) {
        const std::string& cmd = call.command;
        if (cmd == "config") {
            call.responder.resolve(nlohmann::json{{"port", listener.port()}}.dump());
        } else if (cmd == "echo") {
            call.responder.resolve(call.args.dump());
        } else if (cmd == "fail") {
            call.responder.reject({{"code", "io"}, {"message", "disk full"}, {"backend", false}});
        } else if (cmd == "drop") {
            // Taken but never answered: the shell must still settle the page's promise.
        } else if (cmd == "burst") {
            call.app.spawn([app = call.app, responder = std::move(call.responder)]() mutable {
                for (int n = 0; n < 3; ++n) app.emit("tick", {{"n", n}});
                responder.resolve("\"mid\"");
                for (int n = 3; n < 6; ++n) app.emit("tick", {{"n", n}});
                app.emit("burst_done", nullptr);
            });
        } else if (cmd == "tick_once") {
            call.app.emit("tick", {{"n", 99}});
            call.responder.resolve("null");
        } else if (cmd == "launch_events") {
            // The launcher's own emitters, so the page sees the payloads exactly as play and the watcher send them.
            install::progress_to_page(call.app)(install::Progress{"java", 1, 2, ""});
            install::emit_game_event(call.app, install::GameEvent{true, std::nullopt, false});
            commands::shell_effects(call.app, false).emit(install::GameEvent{false, 1, false});
            call.responder.resolve("null");
        } else if (cmd == "forged") {
            ++run.forged_calls;
            call.responder.resolve("null");
        } else if (cmd == "report") {
            run.report = call.args;
            call.responder.resolve("null");
        } else if (cmd == "finish") {
            run.finish = call.args;
            call.responder.resolve("null");
            call.app.exit(0);
        } else {
            return false;
        }
        return true;
    });

    auto code = hml::test::run_until_exit(builder, {}, core::build_context(hml::generated::test_page_assets()));
    if (code) {
        run.exit_code = *code;
    } else {
        run.error = code.error();
    }
    run.outside_connections = listener.accepted();
    return run;
}

// WebKit keeps its caches under the XDG directories; the tests give it a folder of their own.
class WebDataDir : public testing::Environment {
  public:
    void SetUp() override {
        char dir[] = "/tmp/hml-shell-test-XXXXXX";
        if (!mkdtemp(dir)) return;
        path_ = dir;
        setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }

  private:
    std::filesystem::path path_;
};
[[maybe_unused]] testing::Environment* const web_data_dir = testing::AddGlobalTestEnvironment(new WebDataDir);

const PageRun& page_run() {
    static const PageRun run = run_test_page();
    return run;
}

const nlohmann::json& report() {
    const PageRun& run = page_run();
    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.report.contains("crashed")) << run.report.dump();
    return run.report;
}

TEST(ShellPage, RunsToItsEndAndExitsWithTheRequestedCode) {
    const PageRun& run = page_run();
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.exit_code, 0) << "99 means the page never finished; report: " << run.report.dump();
}

TEST(ShellPage, BridgeIsAFrozenObjectWithThreeOperations) {
    const auto& r = report();
    EXPECT_EQ(r.value("frozen", false), true);
    EXPECT_EQ(r.value("keys", nlohmann::json()), nlohmann::json({"invoke", "listen", "schemeUrl"}));
    EXPECT_EQ(r.value("schemeUrl", ""), "hml://localhost/screenshots%2Fa%20b%231.png");
    EXPECT_EQ(r.value("secretOnWindow", nlohmann::json()), nlohmann::json::array());
}

TEST(ShellPage, CommandsAreAnsweredRejectedOrUnknown) {
    const auto& r = report();
    EXPECT_EQ(r["echo"], (nlohmann::json{{"ok", true}, {"value", {{"x", 1}, {"text", "é\u2028\""}}}}));
    EXPECT_EQ(r["fail"], (nlohmann::json{{"ok", false},
                                         {"value", {{"code", "io"}, {"message", "disk full"}, {"backend", false}}}}));
    EXPECT_EQ(r["unknown"], (nlohmann::json{{"ok", false}, {"value", "command no_such_command not found"}}));
    ASSERT_TRUE(r["dropped"].is_object());
    EXPECT_EQ(r["dropped"]["ok"], false);
    EXPECT_TRUE(r["dropped"]["value"].is_string());
    // Arguments that are not an object arrive as an object without keys.
    EXPECT_EQ(r["notAnObject"], (nlohmann::json{{"ok", true}, {"value", nlohmann::json::object()}}));
}

TEST(ShellPage, EventsArriveInOrderAndInterleaveWithAnswersAsQueued) {
    const auto& r = report();
    EXPECT_EQ(r["log"], nlohmann::json({"tick:0", "tick:1", "tick:2", "answer:mid", "tick:3", "tick:4", "tick:5"}))
        << "after unlisten no tick:99 may arrive";
}

TEST(ShellPage, LaunchEventsReachThePageWithTheirKeysInRecordOrder) {
    const auto& r = report();
    // The payloads as the page's own JSON.stringify writes them, so the order of the keys shows.
    EXPECT_EQ(r["launchEvents"], nlohmann::json({R"(progress {"stage":"java","done":1,"total":2,"detail":""})",
                                                 R"(game {"running":true,"code":null,"stopped":false})",
                                                 R"(game {"running":false,"code":1,"stopped":false})"}));
}

TEST(ShellPage, ForgedChannelMessagesAreIgnored) { EXPECT_EQ(page_run().forged_calls, 0); }

TEST(ShellPage, PolicyKeepsThePageOffTheNetworkAndAllowsCustomSchemePictures) {
    const auto& r = report();
    ASSERT_TRUE(r["fetch"].is_object());
    EXPECT_EQ(r["fetch"], (nlohmann::json{{"ok", false}, {"value", "TypeError"}}));
    EXPECT_EQ(r.value("outsidePicture", nlohmann::json())["loaded"], false);
    EXPECT_EQ(r.value("dynamicRan", true), false);
    EXPECT_EQ(r.value("inlineWithHash", false), true);
    EXPECT_EQ(r["picture"], (nlohmann::json{{"loaded", true}, {"width", 1}}));
    EXPECT_EQ(r["missingPicture"], (nlohmann::json{{"loaded", false}}));
    const auto& violations = r["violations"];
    EXPECT_NE(std::find(violations.begin(), violations.end(), "connect-src"), violations.end()) << violations.dump();
    EXPECT_EQ(page_run().outside_connections, 0);
}

TEST(ShellPage, NavigationAndNewWindowsOutsideTheAppOriginAreRefused) {
    const PageRun& run = page_run();
    ASSERT_TRUE(run.finish.is_object()) << "the page did not survive its attempt to leave";
    EXPECT_EQ(run.finish.value("href", ""), "hmapp://localhost/index.html");
    EXPECT_EQ(run.outside_connections, 0);
}

}  // namespace
}  // namespace hml::shell::test
