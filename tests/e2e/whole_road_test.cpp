// The whole road in the real window: a stored session, Play pressed on the real page, the game installed from
// fake outside hosts on 127.0.0.1 (runtime API and archive, version data, libraries, assets, the loader
// installer) and the pack from a fake backend, then a tiny Java game started, watched and stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/digest_hex.hpp"
#include "support/fake_game_hosts.hpp"
#include "support/fake_install_hosts.hpp"
#include "support/http_server.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Where the page's controls sit in the 1060x680 window: the page lays them out at fixed places.
struct Spot {
    int x, y;
};
constexpr Spot play_button{960, 620};
constexpr Spot stop_button = play_button;  // Stop takes the place of Play while the game runs
constexpr Spot home_rail{35, 279};
constexpr Spot settings_rail{35, 395};
constexpr Spot repair_button{980, 357};
constexpr Spot keep_choice{192, 401};   // "after launch": keep the window
constexpr Spot close_choice{469, 401};  // "after launch": close the launcher

constexpr std::string_view mod_bytes = "the network's own mod";
constexpr std::string_view player_uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// One run of the tiny game, as it wrote it down.
struct GameRun {
    long pid = 0;
    std::string cwd;
    std::vector<std::string> args;
    std::vector<std::string> env;  // "HMC_NAME=value", sorted
};

std::vector<GameRun> game_runs(const fs::path& file) {
    std::vector<GameRun> runs;
    std::ifstream in(file);
    GameRun run;
    for (std::string line; std::getline(in, line);) {
        auto [word, rest] = [&] {
            auto space = line.find(' ');
            if (space == std::string::npos) return std::pair{line, std::string()};
            return std::pair{line.substr(0, space), line.substr(space + 1)};
        }();
        if (word == "run") run = {};
        if (word == "pid") run.pid = std::stol(rest);
        if (word == "cwd") run.cwd = rest;
        if (word == "arg") run.args.push_back(rest);
        if (word == "env") run.env.push_back(rest);
        if (word == "end") runs.push_back(run);
    }
    return runs;
}

// The value after `flag` in an argument list, or "" when it is absent.
std::string after(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == flag) return args[i + 1];
    }
    return "";
}

struct Road {
    TempDir home;
    HttpServer backend;
    FakeGameHosts hosts;
    fs::path data = home / "launcher";
    fs::path game = home / "launcher" / "game";
    fs::path instance = game;  // the default pack plays in the game folder itself
    fs::path runs_file = home / "game-runs.txt";
    fs::path hold_file = home / "game-runs.txt.hold";
    fs::path events_file = home / "events.jsonl";
    std::optional<ChildProcess> launcher;
    std::string window;

    Road() {
        hosts.client_jar = read_bytes(HML_TINY_GAME_JAR);
        for (const char* arg : {"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--accessToken",
                                "${auth_access_token}", "--gameDir", "${game_directory}"}) {
            hosts.version["arguments"]["game"].push_back(arg);
        }
        hosts.publish();
        serve_runtime_and_loader(hosts, home.path(), read_bytes(HML_FAKE_INSTALLER_JAR));

        backend.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":null})"));
        backend.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"none","message":""})", 404));
        backend.reply("GET", "/v1/status", Reply::json("[]"));
        backend.reply("GET", "/v1/launcher/packs", Reply::json(R"({"error":"not_found","message":""})", 404));
        backend.route("GET", "/v1/launcher/me", [](const SeenRequest& r) {
            if (r.header("authorization") != "Bearer tok-e2e") {
                return Reply::json(R"({"error":"unauthorized","message":""})", 401);
            }
            return Reply::json(R"({"name":"ann","email":"ann@example.org","uuid":")" + std::string(player_uuid) +
                               R"(","skin":null})");
        });
        json file = {{"path", "mods/hollowmere.jar"},
                     {"size", mod_bytes.size()},
                     {"sha256", sha256_hex(mod_bytes)},
                     {"url", "/v1/files/default/mods/hollowmere.jar"}};
        json manifest = {{"game", {{"minecraft", hosts.version_id()}, {"neoforge", "21.1.5"}, {"java", 21}}},
                         {"version", "7"},
                         {"files", json::array({file})}};
        backend.reply("GET", "/v1/launcher/manifest", Reply::json(manifest.dump()));
        backend.reply("GET", "/v1/files/default/mods/hollowmere.jar", Reply::text(std::string(mod_bytes)));
        backend.route("POST", "/v1/launcher/me/token", [](const SeenRequest& r) {
            if (r.header("authorization") != "Bearer tok-e2e") {
                return Reply::json(R"({"error":"unauthorized","message":""})", 401);
            }
            return Reply::json(R"({"token":"game-token-e2e","ticket":"ticket-9"})");
        });

        // The stand-in installer leaves a loader version whose main class is the tiny game's.
        write_bytes(data / "cache" / "fake-installer.mode", "ok");
        write_bytes(data / "cache" / "fake-installer.json",
                    json{{"id", "neoforge-21.1.5"},
                         {"inheritsFrom", hosts.version_id()},
                         {"mainClass", "TinyGame"},
                         {"arguments", {{"game", {"--launchTarget", "forgeclient"}}}},
                         {"libraries", json::array()}}
                        .dump());
        write_bytes(data / "session.json",
                    R"({"session":"tok-e2e","expiresAt":4102444800,"name":"ann","backend":")" + backend.url() + "\"}");
        json endpoints = {{"runtimeApi", hosts.endpoints().runtime_api},
                          {"versionManifest", hosts.endpoints().version_manifest},
                          {"assetStore", hosts.endpoints().asset_store},
                          {"libraryRepository", hosts.endpoints().library_repository},
                          {"neoforgeRepository", hosts.endpoints().neoforge_repository},
                          {"googleAuth", hosts.endpoints().google_auth},
                          {"googleToken", hosts.endpoints().google_token}};
        write_bytes(home / "endpoints.json", endpoints.dump());
    }

    // Starts the launcher and waits for its signed-in page to be drawn.
    void start(std::string_view after_launch) {
        write_bytes(
            data / "settings.json",
            json{{"backendUrl", backend.url()}, {"seenVersion", HML_VERSION}, {"afterLaunch", after_launch}}.dump());
        auto started = start_launcher_in(home, {HML_LAUNCHER_E2E_EXE,
                                                {{"HML_TEST_ENDPOINTS_FILE", (home / "endpoints.json").string()},
                                                 {"HML_TEST_EVENTS_FILE", events_file.string()},
                                                 {"TINY_GAME_OUT", runs_file.string()}}});
        ASSERT_TRUE(started) << started.error();
        launcher.emplace(std::move(*started));
        auto mapped = wait_for_launcher_window(*launcher);
        ASSERT_TRUE(mapped) << "no window; stderr:\n" << launcher->stderr_text();
        window = mapped->id;
        bool asked_me = wait_until([&] { return backend_paths_contain("GET /v1/launcher/me"); }, 60s, 100ms);
        ASSERT_TRUE(asked_me) << launcher->stderr_text();
        // The page paints once its answers are in.
        const auto shot = fs::path(HML_BINARY_DIR) / "e2e-whole-road.png";
        bool painted = wait_until_painted(shot);
        ASSERT_TRUE(painted) << "the window looks blank; see " << shot;
    }

    void screenshot(std::string_view name) {
        (void)take_screenshot(fs::path(HML_BINARY_DIR) / ("e2e-whole-road-" + std::string(name) + ".png"));
    }

    // Presses the spots one after another until `done` holds: a click that lands while the page is still
    // switching views is simply made again.
    bool press_until(std::initializer_list<Spot> spots, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            for (Spot spot : spots) {
                if (!click_in_window(window, spot.x, spot.y)) return false;
                std::this_thread::sleep_for(300ms);
            }
            if (wait_until(done, 5s, 100ms)) return true;
        }
        return false;
    }

    bool reported_since(std::size_t from) const { return !stages(from).empty(); }

    bool backend_paths_contain(std::string_view what) const {
        for (const auto& r : backend.requests()) {
            if (r.method + " " + r.target == what) return true;
        }
        return false;
    }

    std::vector<json> events() const {
        std::vector<json> out;
        std::ifstream in(events_file);
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line, nullptr, false));
        return out;
    }

    // The stages reported from event `from` on, each run of one stage counted once.
    std::vector<std::string> stages(std::size_t from) const {
        std::vector<std::string> out;
        auto all = events();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i]["event"] != "progress") continue;
            std::string stage = all[i]["payload"]["stage"];
            if (out.empty() || out.back() != stage) out.push_back(stage);
        }
        return out;
    }

    std::vector<json> game_events(std::size_t from) const {
        std::vector<json> out;
        auto all = events();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i]["event"] == "game") out.push_back(all[i]["payload"]);
        }
        return out;
    }

    // Waits for the game event that ends the run begun at event `from`.
    bool wait_for_game_end(std::size_t from, std::chrono::milliseconds timeout = 120s) const {
        return wait_until(
            [&] {
                for (const auto& e : game_events(from)) {
                    if (e["running"] == false) return true;
                }
                return false;
            },
            timeout, 100ms);
    }

    bool wait_for_runs(std::size_t count) const {
        return wait_until([&] { return game_runs(runs_file).size() >= count; }, 120s, 100ms);
    }

    std::string stderr_text() { return launcher ? launcher->stderr_text() : ""; }

    std::string seen() {
        std::string text = "backend:";
        for (const auto& r : backend.requests()) text += "\n  " + r.method + " " + r.target;
        text += "\nevents:\n" + json(events()).dump(1) + "\nstderr:\n" + stderr_text();
        return text;
    }
};

std::string file_sha1(const fs::path& path) { return sha1_hex(read_bytes(path)); }

// How often the stand-in loader installer was run to install the client.
int installer_runs(const fs::path& data_dir) {
    std::istringstream lines(read_bytes(data_dir / "cache" / "fake-installer.runs"));
    int runs = 0;
    for (std::string line, last; std::getline(lines, line); last = line) {
        if (line == "--install-client" && last == "run") ++runs;
    }
    return runs;
}

TEST(WholeRoad, PlayInstallsStartsWatchesRepairsAndStops) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    Road road;
    ASSERT_NO_FATAL_FAILURE(road.start("hide"));

    // First Play: everything is fetched, the game starts with the window hidden and holds until told to end.
    write_bytes(road.hold_file, "");
    std::size_t first = road.events().size();
    ASSERT_TRUE(road.press_until({play_button}, [&] { return road.reported_since(first); })) << road.seen();
    ASSERT_TRUE(road.wait_for_runs(1)) << "the game did not start; " << road.seen();
    EXPECT_TRUE(wait_until([&] { return !is_viewable(road.window); }, 10s, 100ms)) << "the window stays shown";
    GameRun run = game_runs(road.runs_file).at(0);
    EXPECT_EQ(run.cwd, road.instance.string());
    EXPECT_EQ(after(run.args, "--username"), "ann");
    EXPECT_EQ(after(run.args, "--uuid"), "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    EXPECT_EQ(after(run.args, "--accessToken"), "0");
    EXPECT_EQ(after(run.args, "--gameDir"), road.instance.string());
    EXPECT_EQ(after(run.args, "--launchTarget"), "forgeclient");
    EXPECT_EQ(after(run.args, "--version"), "neoforge-21.1.5");
    EXPECT_EQ(after(run.args, "--assetIndex"), FakeGameHosts::asset_index_id);
    EXPECT_EQ(run.env, (std::vector<std::string>{"HMC_BACKEND_URL=" + road.backend.url(), "HMC_TICKET=ticket-9",
                                                 "HMC_TOKEN=game-token-e2e"}));
    for (const auto& arg : run.args) EXPECT_EQ(arg.find("game-token-e2e"), std::string::npos) << arg;

    fs::remove(road.hold_file);
    ASSERT_TRUE(road.wait_for_game_end(first)) << road.stderr_text();
    EXPECT_EQ(road.game_events(first), (std::vector<json>{{{"code", nullptr}, {"running", true}, {"stopped", false}},
                                                          {{"code", 0}, {"running", false}, {"stopped", false}}}));
    EXPECT_TRUE(wait_until([&] { return is_viewable(road.window); }, 10s, 100ms)) << "the window is not shown again";
    EXPECT_EQ(road.stages(first),
              (std::vector<std::string>{"account", "java", "verify", "java", "minecraft", "libraries", "assets",
                                        "neoforge", "verify", "neoforge", "mods", "verify", "mods", "launch"}));

    // What the first Play left on disk.
    const auto& hosts = road.hosts;
    EXPECT_EQ(file_sha1(hosts.client_jar_file(road.game)), sha1_hex(hosts.client_jar));
    EXPECT_EQ(file_sha1(hosts.version_file(road.game)), sha1_hex(hosts.version_text()));
    EXPECT_EQ(file_sha1(hosts.asset_index_file(road.game)), sha1_hex(hosts.asset_index_text()));
    for (const auto& [hash, bytes] : hosts.objects)
        EXPECT_EQ(file_sha1(FakeGameHosts::object_file(road.game, hash)), hash);
    for (const auto& [path, bytes] : hosts.libraries) {
        EXPECT_EQ(file_sha1(road.game / "libraries" / path), sha1_hex(bytes)) << path;
    }
    EXPECT_FALSE(fs::exists(road.game / "libraries/net/example/mac-only")) << "a library for another system";
    EXPECT_EQ(read_bytes(road.instance / "mods/hollowmere.jar"), mod_bytes);
    EXPECT_TRUE(fs::is_regular_file(road.game / "versions/neoforge-21.1.5/neoforge-21.1.5.json"));
    EXPECT_EQ(installer_runs(road.data), 1);
    std::string log = read_bytes(road.data / "logs" / "game.log");
    EXPECT_EQ(log.find("game-token-e2e"), std::string::npos);

    // Second Play: everything is in place, so only the backend hears of it, and no asset is read: one spoiled
    // in the meantime stays spoiled.
    const std::string spoiled_hash = hosts.objects.begin()->first;
    const fs::path spoiled = FakeGameHosts::object_file(road.game, spoiled_hash);
    std::string good = read_bytes(spoiled);
    write_bytes(spoiled, std::string(good.size(), 'x'));
    std::size_t outside_before = hosts.request_count();
    std::size_t second = road.events().size();
    ASSERT_TRUE(road.press_until({play_button}, [&] { return road.reported_since(second); })) << road.seen();
    ASSERT_TRUE(road.wait_for_game_end(second)) << road.stderr_text();
    EXPECT_EQ(game_runs(road.runs_file).size(), 2u);
    EXPECT_EQ(hosts.request_count(), outside_before) << "the second Play reached an outside host";
    EXPECT_EQ(road.stages(second),
              (std::vector<std::string>{"account", "java", "minecraft", "assets", "mods", "launch"}));
    EXPECT_EQ(read_bytes(spoiled), std::string(good.size(), 'x'));

    // Repair from the settings page: every list is checked again ("verify" first), the spoiled asset and the
    // spoiled client jar are fetched again, the loader's jar is linked to the new client jar and the installer
    // runs again.
    ASSERT_TRUE(wait_until([&] { return is_viewable(road.window); }, 10s, 100ms));
    const fs::path client_jar = hosts.client_jar_file(road.game);
    const fs::path loader_jar = road.game / "versions/neoforge-21.1.5/neoforge-21.1.5.jar";
    write_bytes(client_jar, std::string(hosts.client_jar.size(), 'x'));  // in place: the loader's jar too
    std::size_t third = road.events().size();
    ASSERT_TRUE(road.press_until({settings_rail, repair_button}, [&] { return road.reported_since(third); }))
        << road.seen();
    ASSERT_TRUE(road.wait_for_game_end(third)) << road.stderr_text();
    EXPECT_EQ(road.stages(third), (std::vector<std::string>{"account", "java", "minecraft", "verify", "libraries",
                                                            "assets", "verify", "assets", "neoforge", "verify",
                                                            "neoforge", "verify", "mods", "verify", "launch"}));
    EXPECT_EQ(file_sha1(spoiled), spoiled_hash);
    EXPECT_EQ(road.game_events(third).back(), (json{{"code", 0}, {"running", false}, {"stopped", false}}));
    EXPECT_EQ(file_sha1(client_jar), sha1_hex(hosts.client_jar));
    EXPECT_TRUE(fs::equivalent(loader_jar, client_jar));
    EXPECT_EQ(installer_runs(road.data), 2) << "the installer runs again on repair, and only then";

    // With "keep" chosen on the settings page the window stays while the game runs, and Stop ends the game.
    ASSERT_TRUE(wait_until([&] { return is_viewable(road.window); }, 10s, 100ms));
    ASSERT_TRUE(road.press_until({settings_rail, keep_choice}, [&] {
        return read_bytes(road.data / "settings.json").find("\"keep\"") != std::string::npos;
    })) << read_bytes(road.data / "settings.json");
    write_bytes(road.hold_file, "");
    std::size_t fourth = road.events().size();
    ASSERT_TRUE(road.press_until({home_rail, play_button}, [&] { return road.reported_since(fourth); })) << road.seen();
    ASSERT_TRUE(road.wait_for_runs(4)) << road.stderr_text();
    long pid = game_runs(road.runs_file).back().pid;
    EXPECT_TRUE(is_viewable(road.window));
    ASSERT_TRUE(road.press_until({stop_button}, [&] { return road.wait_for_game_end(fourth, 10s); })) << road.seen();
    EXPECT_EQ(road.game_events(fourth),
              (std::vector<json>{{{"code", nullptr}, {"running", true}, {"stopped", false}},
                                 {{"code", nullptr}, {"running", false}, {"stopped", true}}}));
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1) << "the game still runs";
    EXPECT_TRUE(is_viewable(road.window));
    fs::remove(road.hold_file);

    // With "close", a game that ends well takes the launcher with it: status 0 and no end event.
    ASSERT_TRUE(road.press_until({settings_rail, close_choice}, [&] {
        return read_bytes(road.data / "settings.json").find("\"close\"") != std::string::npos;
    })) << read_bytes(road.data / "settings.json");
    std::size_t fifth = road.events().size();
    ASSERT_TRUE(road.press_until({home_rail, play_button}, [&] { return road.reported_since(fifth); })) << road.seen();
    EXPECT_EQ(road.launcher->wait_for(60s), 0) << road.seen();
    EXPECT_EQ(game_runs(road.runs_file).size(), 5u);
    EXPECT_EQ(road.game_events(fifth), (std::vector<json>{{{"code", nullptr}, {"running", true}, {"stopped", false}}}));
}

}  // namespace
}  // namespace hml::test
