// The real play road of hml_play_probe against fake outside hosts: the game version, a Java runtime and the
// stand-in loader installer published, the installer told to succeed, and the hosts' addresses in a file.
#pragma once

#include <filesystem>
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

inline Reply probe_account() { return Reply::json(R"({"name":"ann","uuid":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})"); }

inline void serve_probe_backend(HttpServer& backend, const std::string& version_id) {
    backend.reply("GET", "/v1/launcher/me", probe_account());
    nlohmann::json manifest = {{"game", {{"minecraft", version_id}, {"neoforge", "21.1.5"}, {"java", 21}}},
                               {"version", "7"},
                               {"files", nlohmann::json::array()}};
    backend.reply("GET", "/v1/launcher/manifest", Reply::json(manifest.dump()));
    backend.reply("POST", "/v1/launcher/me/token", Reply::json(R"({"token":"game-token","ticket":null})"));
}

inline std::vector<std::string> probe_lines(const ChildProcess& copy) {
    std::vector<std::string> out;
    std::istringstream in(copy.stdout_text());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct ProbeRoad {
    TempDir home;
    FakeGameHosts hosts;
    std::filesystem::path data;
    std::filesystem::path endpoints_file = home / "endpoints.json";

    // `data_in_home`: the data folder below the temp home.
    explicit ProbeRoad(const std::filesystem::path& data_in_home = "data") : data(home.path() / data_in_home) {
        hosts.client_jar = read_bytes(HML_TINY_GAME_JAR);
        hosts.publish();
        serve_runtime_and_loader(hosts, home.path(), read_bytes(HML_FAKE_INSTALLER_JAR));

        // The stand-in loader installer leaves a loader version whose main class is the tiny game's.
        write_bytes(data / "cache" / "fake-installer.mode", "ok");
        write_bytes(data / "cache" / "fake-installer.json", nlohmann::json{{"id", "neoforge-21.1.5"},
                                                                           {"inheritsFrom", hosts.version_id()},
                                                                           {"mainClass", "TinyGame"},
                                                                           {"libraries", nlohmann::json::array()}}
                                                                .dump());
        auto e = hosts.endpoints();
        write_bytes(endpoints_file, nlohmann::json{{"runtimeApi", e.runtime_api},
                                                   {"versionManifest", e.version_manifest},
                                                   {"assetStore", e.asset_store},
                                                   {"libraryRepository", e.library_repository},
                                                   {"neoforgeRepository", e.neoforge_repository}}
                                        .dump());
    }

    // A copy whose game records its runs in `runs` (and keeps running while "<runs>.hold" exists), started in
    // `cwd` (empty: the test's own) with `data_arg` as its data folder.
    ChildProcess start(const HttpServer& backend, const std::string& token, const std::filesystem::path& runs,
                       std::vector<std::string> steps, const std::string& data_arg = {},
                       const std::filesystem::path& cwd = {}) {
        ChildOptions options;
        options.argv = {HML_PLAY_PROBE, data_arg.empty() ? data.string() : data_arg, endpoints_file.string(),
                        backend.url(), token};
        options.argv.insert(options.argv.end(), steps.begin(), steps.end());
        // Only the Java the road installs or is told of: none of the machine's own that these name.
        options.env = {{"TINY_GAME_OUT", runs.string()}, {"HML_JAVA", std::nullopt}, {"JAVA_HOME", std::nullopt}};
        options.cwd = cwd;
        auto copy = ChildProcess::start(options);
        EXPECT_TRUE(copy) << copy.error();
        return std::move(*copy);
    }
};

}  // namespace hml::test
