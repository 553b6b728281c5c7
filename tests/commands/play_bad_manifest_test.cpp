// A manifest whose pack files break the rules, on the real play road (hml_play_probe): Play ends with bad_manifest
// before any stage has fetched or written anything, so a bad manifest costs only its own request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/probe_road.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An entry that is well formed apart from what the caller passes in: the digest has the 64 hex
// digits of a SHA-256. A refusal can then only come from the path or the address.
nlohmann::json file_entry(const std::string& path, const std::string& url) {
    return {{"path", path}, {"size", 1}, {"sha256", std::string(64, '0')}, {"url", url}};
}

TEST(PlayBadManifest, RefusedPackFilesEndPlayBeforeAnyDownload) {
    struct Case {
        const char* name;
        nlohmann::json files;
    };
    // In the first case a good file comes before the bad one: a single bad entry must refuse the
    // whole manifest, with the good file not fetched either.
    const Case cases[] = {
        {"a ':' in a name", {file_entry("mods/ok.jar", "/v1/files/ok"), file_entry("mods/a:b.jar", "/v1/files/ab")}},
        {"an address outside the file area", {file_entry("mods/ok.jar", "/v2/files/ok")}},
        {"two names that differ only in case",
         {file_entry("mods/Foo.jar", "/v1/files/a"), file_entry("mods/foo.jar", "/v1/files/b")}},
    };
    for (const auto& c : cases) {
        ProbeRoad road;
        HttpServer backend;
        serve_probe_backend(backend, road.hosts.version_id());
        nlohmann::json manifest = {
            {"game", {{"minecraft", road.hosts.version_id()}, {"neoforge", "21.1.5"}, {"java", 21}}},
            {"version", "7"},
            {"files", c.files}};
        // Set after serve_probe_backend so that this manifest is the one served; the other replies
        // stay as they were.
        backend.reply("GET", "/v1/launcher/manifest", Reply::json(manifest.dump()));
        const fs::path game = road.home / "game";
        write_bytes(road.data / "settings.json", nlohmann::json{{"gameDir", game.string()}}.dump());

        ChildProcess probe = road.start(backend, "tok", road.home / "runs", {"play"});
        // The probe exits with 0 even when Play fails, because the outcome is a line on stdout.
        // Another status means that a step could not be carried out.
        ASSERT_EQ(probe.wait_for(60s), 0) << c.name << ": " << probe.stderr_text();
        EXPECT_EQ(probe_lines(probe), std::vector<std::string>{"play bad_manifest"}) << c.name;
        std::vector<std::string> asked;
        for (const auto& r : backend.requests()) asked.push_back(r.method + " " + r.path);
        // The list is compared whole, so a request for a game token or for the good pack file
        // would fail here as well.
        EXPECT_EQ(asked, (std::vector<std::string>{"GET /v1/launcher/me", "GET /v1/launcher/manifest"})) << c.name;
        EXPECT_EQ(road.hosts.paths_requested(), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(fs::exists(road.data / "runtime")) << c.name;
        EXPECT_FALSE(fs::exists(game / "versions")) << c.name;
    }
}

}  // namespace
}  // namespace hml::test
