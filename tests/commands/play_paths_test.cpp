// Play from folders as players have them, on the real play road (hml_play_probe) with the stand-in installer and
// the tiny game, so that Java itself reads the paths: relative ones, taken against the launcher's working folder,
// and a ':' in the data or game folder, where Java splits its class path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/probe_road.hpp"
#include "support/fake_runtime.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A Java 21 outside the data folder: it says 21 and runs the test JDK.
fs::path write_jdk(const fs::path& java) {
    write_bytes(java, java_script(21));
    ::chmod(java.c_str(), 0755);
    return java;
}

// The working folders the tiny game's runs were started in.
std::vector<std::string> game_folders(const fs::path& runs) {
    std::vector<std::string> out;
    std::istringstream in(read_bytes(runs));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("cwd ")) out.push_back(line.substr(4));
    }
    return out;
}

std::string java_answer(const fs::path& java) {
    return "java " + nlohmann::ordered_json{{"path", java.string()}, {"major", 21}}.dump();
}

TEST(PlayPaths, RelativeDataGameAndJavaPathsNameTheSameFilesForEveryChild) {
    ProbeRoad road;
    HttpServer backend;
    serve_probe_backend(backend, road.hosts.version_id());
    write_bytes(road.data / "settings.json", R"({"gameDir": "games/hm"})");
    const fs::path jdk = write_jdk(road.home / "jdk/bin/java");
    const fs::path runs = road.home / "runs", game = road.home / "games/hm";

    // Started in the temp home with "data" as its data folder: the first Play installs a runtime there, the
    // second runs the Java that javaPath names from the same folder.
    ChildProcess probe =
        road.start(backend, "tok", runs, {"play", "end", "java", "javapath", "jdk/bin/java", "java", "play", "end"},
                   "data", road.home.path());
    ASSERT_EQ(probe.wait_for(60s), 0) << probe.stderr_text();
    EXPECT_EQ(probe_lines(probe),
              (std::vector<std::string>{"play ok", "end 0", java_answer(road.data / "runtime/java-21/bin/java"),
                                        java_answer(jdk), "play ok", "end 0"}))
        << probe.stderr_text();
    EXPECT_EQ(read_bytes(road.data / "cache/fake-installer.runs"), "run\n--install-client\n" + game.string() + "\n");
    EXPECT_EQ(game_folders(runs), (std::vector<std::string>{game.string(), game.string()}));
    // What the player typed stays as typed.
    EXPECT_EQ(nlohmann::json::parse(read_bytes(road.data / "settings.json")).value("gameDir", ""), "games/hm");
}

TEST(PlayPaths, AColonInTheDataAndGameFoldersReachesNoPathListOfJava) {
    ProbeRoad road("Game: Java Edition/data");
    HttpServer backend;
    serve_probe_backend(backend, road.hosts.version_id());
    const fs::path game = road.home / "Saves: ours/game";
    write_bytes(road.data / "settings.json", nlohmann::json{{"gameDir", game.string()}}.dump());
    const fs::path jdk = write_jdk(road.home / "jdk/bin/java");
    const fs::path runs = road.home / "runs";

    // No runtime can start from the data folder, so none is fetched; with a Java named in the settings the
    // installer and the game both start.
    ChildProcess probe = road.start(backend, "tok", runs, {"play", "javapath", jdk.string(), "play", "end"});
    ASSERT_EQ(probe.wait_for(60s), 0) << probe.stderr_text();
    EXPECT_EQ(probe_lines(probe), (std::vector<std::string>{"play java_missing", "play ok", "end 0"}))
        << probe.stderr_text() << read_bytes(road.data / "logs/game.log");
    EXPECT_EQ(road.hosts.count("/runtime/v3/assets/latest/21/hotspot"), 0u);
    EXPECT_EQ(road.hosts.count("/runtime/jre.tar.gz"), 0u);
    EXPECT_EQ(game_folders(runs), std::vector<std::string>{game.string()});
}

}  // namespace
}  // namespace hml::test
