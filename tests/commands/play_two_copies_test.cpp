// Two copies of the launcher on one data folder pressing Play together: two real processes (hml_play_probe) on
// the real play road against fake outside hosts and a fake backend each, so what each copy asked is told apart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/digest_hex.hpp"
#include "support/fake_game_hosts.hpp"
#include "support/fake_install_hosts.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

Reply account() { return Reply::json(R"({"name":"ann","uuid":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})"); }

void serve_backend(HttpServer& backend, const std::string& version_id) {
    backend.reply("GET", "/v1/launcher/me", account());
    json manifest = {{"game", {{"minecraft", version_id}, {"neoforge", "21.1.5"}, {"java", 21}}},
                     {"version", "7"},
                     {"files", json::array()}};
    backend.reply("GET", "/v1/launcher/manifest", Reply::json(manifest.dump()));
    backend.reply("POST", "/v1/launcher/me/token", Reply::json(R"({"token":"game-token","ticket":null})"));
}

std::vector<std::string> paths(const HttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
    return out;
}

std::vector<std::string> lines(const ChildProcess& copy) {
    std::vector<std::string> out;
    std::istringstream in(copy.stdout_text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct TwoCopies {
    TempDir home;
    FakeGameHosts hosts;
    HttpServer backend_a, backend_b;
    fs::path data = home / "data";
    fs::path endpoints_file = home / "endpoints.json";

    TwoCopies() {
        hosts.client_jar = read_bytes(HML_TINY_GAME_JAR);
        hosts.publish();
        serve_runtime_and_loader(hosts, home.path(), read_bytes(HML_FAKE_INSTALLER_JAR));
        serve_backend(backend_a, hosts.version_id());
        serve_backend(backend_b, hosts.version_id());

        // The stand-in loader installer leaves a loader version whose main class is the tiny game's.
        write_bytes(data / "cache" / "fake-installer.mode", "ok");
        write_bytes(data / "cache" / "fake-installer.json", json{{"id", "neoforge-21.1.5"},
                                                                 {"inheritsFrom", hosts.version_id()},
                                                                 {"mainClass", "TinyGame"},
                                                                 {"libraries", json::array()}}
                                                                .dump());
        auto e = hosts.endpoints();
        write_bytes(endpoints_file, json{{"runtimeApi", e.runtime_api},
                                         {"versionManifest", e.version_manifest},
                                         {"assetStore", e.asset_store},
                                         {"libraryRepository", e.library_repository},
                                         {"neoforgeRepository", e.neoforge_repository}}
                                        .dump());
    }

    // A copy whose game records its runs in `runs` (and keeps running while "<runs>.hold" exists).
    ChildProcess start(const HttpServer& backend, const std::string& token, const fs::path& runs,
                       std::vector<std::string> steps) {
        ChildOptions options;
        options.argv = {HML_PLAY_PROBE, data.string(), endpoints_file.string(), backend.url(), token};
        options.argv.insert(options.argv.end(), steps.begin(), steps.end());
        options.env = {{"TINY_GAME_OUT", runs.string()}};
        auto copy = ChildProcess::start(options);
        EXPECT_TRUE(copy) << copy.error();
        return std::move(*copy);
    }
};

TEST(PlayTwoCopies, TheSecondIsRefusedAtOnceUntilTheFirstGameEnds) {
    TwoCopies c;
    // The first copy's account answer waits, so the second presses Play while the first is on its road.
    auto first_on_its_road = std::make_shared<Gate>();
    Reply held = account();
    held.hold = first_on_its_road;
    c.backend_a.reply("GET", "/v1/launcher/me", held);
    // Both games would run until stopped.
    const fs::path runs_a = c.home / "runs-a", runs_b = c.home / "runs-b";
    write_bytes(runs_a.string() + ".hold", "");
    write_bytes(runs_b.string() + ".hold", "");
    const fs::path press = c.home / "press", again = c.home / "again", stop_a = c.home / "stop-a",
                   after_end = c.home / "after-end";

    // Both copies start together; the second presses Play once the first is waiting for its account.
    ChildProcess a = c.start(c.backend_a, "tok-a", runs_a, {"play", "await", stop_a.string(), "stop", "end"});
    ChildProcess b = c.start(c.backend_b, "tok-b", runs_b,
                             {"await", press.string(), "play", "await", again.string(), "play", "await",
                              after_end.string(), "play", "stop", "end"});
    ASSERT_TRUE(first_on_its_road->wait_arrivals(1, 30s)) << a.stderr_text();
    write_bytes(press, "");
    ASSERT_TRUE(wait_until([&] { return !lines(b).empty() || !c.backend_b.requests().empty(); }, 20s, 10ms))
        << b.stderr_text();
    EXPECT_EQ(lines(b), (std::vector<std::string>{"play already_running"})) << b.stderr_text();
    EXPECT_EQ(paths(c.backend_b), std::vector<std::string>{});
    EXPECT_EQ(c.hosts.request_count(), 0u);
    EXPECT_FALSE(fs::exists(c.data / "runtime")) << "the refused copy began to install";

    // The first copy installs everything and starts its game; while it runs the second is refused again.
    first_on_its_road->open();
    ASSERT_TRUE(wait_until([&] { return !lines(a).empty(); }, 60s, 20ms)) << a.stderr_text();
    ASSERT_EQ(lines(a), (std::vector<std::string>{"play ok"})) << a.stderr_text();
    write_bytes(again, "");
    ASSERT_TRUE(wait_until([&] { return lines(b).size() >= 2; }, 20s, 10ms)) << b.stderr_text();
    EXPECT_EQ(lines(b).at(1), "play already_running");
    EXPECT_EQ(paths(c.backend_b), std::vector<std::string>{});

    // Once the first game has ended, Play in the second copy works.
    write_bytes(stop_a, "");
    EXPECT_EQ(a.wait_for(30s), 0) << a.stderr_text();
    EXPECT_EQ(lines(a), (std::vector<std::string>{"play ok", "end none"}));
    write_bytes(after_end, "");
    EXPECT_EQ(b.wait_for(30s), 0) << b.stderr_text();
    EXPECT_EQ(lines(b),
              (std::vector<std::string>{"play already_running", "play already_running", "play ok", "end none"}));
    EXPECT_EQ(paths(c.backend_b),
              (std::vector<std::string>{"GET /v1/launcher/me", "GET /v1/launcher/manifest?pack=default",
                                        "POST /v1/launcher/me/token"}));
}

}  // namespace
}  // namespace hml::test
