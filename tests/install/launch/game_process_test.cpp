// Starting the game process: its failures, and stdout and stderr sharing the truncated log.
#include "install/launch/game_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_locale.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using namespace std::chrono_literals;

TEST(SpawnGame, FailuresAndTheLog) {
    test::TempDir dir;
    LaunchCommand missing{dir / "no-java", dir.path(), {}};
    auto child = spawn_game_with(missing, {}, dir / "logs" / "game.log");
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().code, "launch_failed");

    test::write_bytes(dir / "file", "x");
    auto no_log = spawn_game_with({"/bin/true", dir.path(), {}}, {}, dir / "file" / "game.log");
    ASSERT_FALSE(no_log);
    EXPECT_EQ(no_log.error().code, "io");

    test::write_bytes(dir / "logs" / "game.log", "old run\n");
    LaunchCommand both{"/bin/sh", dir.path(), {"-c", "echo out; echo err >&2; echo out2; read x; echo in=$x"}};
    auto ran = spawn_game_with(both, {}, dir / "logs" / "game.log");
    ASSERT_TRUE(ran);
    ASSERT_EQ(ran->wait(support::deadline_after(5s)).end, support::WaitEnd::exited);
    EXPECT_EQ(test::read_bytes(dir / "logs" / "game.log"), "out\nerr\nout2\nin=\n");
}

TEST(SpawnGame, OutlivesItsOwner) {
    test::TempDir dir;
    {
        auto child = spawn_game_with({"/bin/sh", dir.path(), {"-c", "sleep 0.2; echo alive"}}, {}, dir / "game.log");
        ASSERT_TRUE(child);
    }  // the owner is dropped while the game still runs
    // The limit only ends a hang: a loaded machine can take seconds to start the shell.
    test::wait_until([&] { return !test::read_bytes(dir / "game.log").empty(); }, 60s, 20ms);
    EXPECT_EQ(test::read_bytes(dir / "game.log"), "alive\n");
}

// The game's Java under a bare locale (its file names then ASCII) reads its jar and writes in an instance folder
// whose name holds Cyrillic, also when the player's own LC_ALL says C.
TEST(SpawnGame, RunsFromACyrillicFolderUnderABareLocale) {
    test::TempDir dir;
    const std::filesystem::path instance = dir / "Игра";
    std::filesystem::create_directories(instance);
    std::filesystem::copy_file(HML_TINY_GAME_JAR, instance / "игра.jar");
    test::ScopedEnv lang("LANG", "C");
    test::ScopedEnv all("LC_ALL", "C");
    test::ScopedEnv out("TINY_GAME_OUT", (instance / "запуск.txt").string());
    test::ScopedLocale launcher("");  // as GTK sets it at start
    LaunchCommand game{HML_TEST_JAVA, instance, {"-jar", (instance / "игра.jar").string()}};
    auto child = spawn_game(game, LaunchIdentity{"Alex", std::nullopt, "tok", std::nullopt, "https://b.test"},
                            instance / "logs" / "game.log");
    ASSERT_TRUE(child) << child.error().message;
    const auto waited = child->wait(support::deadline_after(60s));
    if (waited.end != support::WaitEnd::exited) child->kill_and_reap();
    ASSERT_EQ(waited.end, support::WaitEnd::exited);
    EXPECT_EQ(waited.status.code, 0) << test::read_bytes(instance / "logs" / "game.log");
    EXPECT_NE(test::read_bytes(instance / "запуск.txt").find("cwd " + instance.string() + "\n"), std::string::npos);
}

}  // namespace
}  // namespace hml::install
