// Two copies of the launcher on one data folder pressing Play together: two real processes (hml_play_probe) on
// the real play road against fake outside hosts and a fake backend each, so what each copy asked is told apart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/probe_road.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct TwoCopies : ProbeRoad {
    HttpServer backend_a, backend_b;

    TwoCopies() {
        serve_probe_backend(backend_a, hosts.version_id());
        serve_probe_backend(backend_b, hosts.version_id());
    }
};

std::vector<std::string> paths(const HttpServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
    return out;
}

std::vector<std::string> lines(const ChildProcess& copy) { return probe_lines(copy); }

TEST(PlayTwoCopies, TheSecondIsRefusedAtOnceUntilTheFirstGameEnds) {
    TwoCopies c;
    // The first copy's account answer waits, so the second presses Play while the first is on its road.
    auto first_on_its_road = std::make_shared<Gate>();
    Reply held = probe_account();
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
