// Starting the game process: its failures, and stdout and stderr sharing the truncated log.
#include "install/launch/game_process.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/child_process.hpp"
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

}  // namespace
}  // namespace hml::install
