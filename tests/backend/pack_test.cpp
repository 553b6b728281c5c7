/*
 * Runs list_packs against a local HTTP server and a settings file in a temporary directory. The
 * fixture points the state at the server, and a test offers a list body and calls list_packs,
 * which filters the packs, fetches their icons and settles which one is selected. The results are
 * checked in the returned list, the held settings, the file on disk and the server's request log.
 * A last table checks display_path by itself.
 */
#include <gtest/gtest.h>

#include <thread>

#include "backend/build_api_client.hpp"
#include "backend/pack_icons.hpp"
#include "backend/pack_list.hpp"
#include "backend/pack_location.hpp"
#include "core/settings_commands.hpp"
#include "core/settings_file.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::backend {
namespace {

using test::HttpServer;
using test::Reply;

// The length is 8 signature bytes plus the 4 of "rest". The icon tests subtract it to reach exact
// body sizes.
const std::string png("\x89PNG\r\n\x1a\nrest", 12);

// The icon is inserted as raw JSON, so a path must bring its own quotes while null stays bare. The
// id is not escaped.
std::string pack_json(std::string id, std::string icon = "null") {
    return R"({"id":")" + id + R"(","name":"N )" + id + R"(","version":"1","mods":3,"size":9,"icon":)" + icon + "}";
}

class Packs : public testing::Test {
  protected:
    void SetUp() override {
        state = core::new_app_state_in(dir.path(), build_api_client(), build_api_client());
        core::Settings s = core::settings_snapshot(*state);
        // The slash at the end is there for normalize_settings to deal with; request targets are
        // later expected to begin with a single one.
        s.backend_url = server.url() + "/";
        // Sets the held settings only. No settings.json is written, which the selection test
        // relies on.
        state->settings.set(core::normalize_settings(s));
    }
    void offer(std::string body, int status = 200) {
        // Body and status are captured by copy because the handler outlives this call. Offering
        // again replaces the earlier answer.
        server.route("GET", "/v1/launcher/packs", [=](const auto&) { return Reply::json(body, status); });
    }
    std::string held_pack() { return core::settings_snapshot(*state).pack; }

    // Members are destroyed in reverse order, so the state is released while the directory and the
    // server still exist.
    HttpServer server;
    test::TempDir dir;
    std::shared_ptr<core::AppState> state;
};

TEST_F(Packs, A404FallsBackToTheDefaultManifest) {
    offer(R"({"error":"not_found","message":"no"})", 404);
    server.route("GET", "/v1/launcher/manifest", [](const auto&) {
        return Reply::json(R"({"game":{"minecraft":"1.21.1","neoforge":"21.1.1"},"version":"7","files":[
            {"path":"mods/a.jar","size":1,"sha256":"x","url":"/v1/files/a"},
            {"path":"mods/B.JAR","size":2,"sha256":"x","url":"/v1/files/b"},
            {"path":"config/x.jar","size":3,"sha256":"x","url":"/v1/files/c"},
            {"path":"mods/sub/c.jar","size":4,"sha256":"x","url":"/v1/files/d"}]})");
    });
    auto list = list_packs(*state);
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->packs.size(), 1u);
    const PackView& p = list->packs[0];
    EXPECT_EQ(p.id, "default");
    // Counts a.jar and B.JAR: the extension is matched in either case, and files outside mods or
    // in a folder below it do not count. The size adds up all four files, 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(p.mods, 2u);
    EXPECT_EQ(p.size, 10u);
    EXPECT_EQ(p.icon, std::nullopt);
    EXPECT_EQ(p.description, std::nullopt);
    EXPECT_EQ(p.version, "7");
    EXPECT_EQ(p.dir, display_path(dir / "game"));
    EXPECT_EQ(list->selected, "default");
    EXPECT_EQ(server.requests().back().target, "/v1/launcher/manifest?pack=default");
    // The held selection was not in the list, so the fallback pack has been selected and saved.
    EXPECT_EQ(core::load_settings(dir.path()).pack, "default");
}

TEST_F(Packs, ErrorsOfTheListPassOn) {
    offer(R"({"error":"broken","message":"Down for repairs"})", 500);
    // An error body in the backend's own form keeps its code and message. The HTML body below is
    // reduced to its HTTP status, and a list entry without its fields fails as "network" despite
    // the status 200.
    EXPECT_EQ(list_packs(*state).error(), (core::Error{"broken", "Down for repairs", true}));
    offer("<html>", 503);
    EXPECT_EQ(list_packs(*state).error(), core::error_new("network", "HTTP 503 Service Unavailable"));
    offer("[{}]");
    EXPECT_EQ(list_packs(*state).error().code, "network");
}

TEST_F(Packs, InvalidIdsAreDroppedAndIconsFetched) {
    server.route("GET", "/v1/files/i.png", [](const auto&) { return Reply::text(png); });
    // This body is 524289 bytes in all and the next one 524288. Only the smaller is accepted, so
    // the limit lies exactly between them.
    server.route("GET", "/v1/files/big.png",
                 [](const auto&) { return Reply::text(png + std::string(524289 - 12, 'x')); });
    server.route("GET", "/v1/files/max.png",
                 [](const auto&) { return Reply::text(png + std::string(524288 - 12, 'x')); });
    // Four ids must be dropped: one with a capital, one with a blank, an empty one and one of 33
    // characters. A bad icon path costs a pack only its icon, so the other six stay, in their
    // order.
    std::string list = "[" + pack_json("Main") + "," + pack_json("a b") + "," +
                       pack_json("ok-1_x", R"("/v1/files/i.png")") + "," + pack_json("") + "," +
                       pack_json(std::string(33, 'a')) + "," + pack_json("big", R"("/v1/files/big.png")") + "," +
                       pack_json("max", R"("/v1/files/max.png")") + "," + pack_json("up", R"("/v1/files/../x.png")") +
                       "," + pack_json("short", R"("/v1/files")") + "," + pack_json("other", R"("/files/a.png")") + "]";
    offer(list);
    auto got = list_packs(*state);
    ASSERT_TRUE(got) << got.error().message;
    std::vector<std::string> ids;
    for (const auto& p : got->packs) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"ok-1_x", "big", "max", "up", "short", "other"}));
    // The 12 bytes make 16 base64 characters, without padding.
    EXPECT_EQ(got->packs[0].icon, "data:image/png;base64,iVBORw0KGgpyZXN0");
    EXPECT_EQ(got->packs[1].icon, std::nullopt);
    EXPECT_TRUE(got->packs[2].icon);
    // These are "up", "short" and "other": a path with "..", one with nothing after /v1/files, and
    // one outside it.
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(got->packs[i].icon, std::nullopt);
    std::size_t icon_requests = 0;
    for (const auto& r : server.requests()) icon_requests += r.path.starts_with("/v1/files/");
    EXPECT_EQ(icon_requests, 3u);  // refused paths send nothing
}

TEST_F(Packs, TheSelectionIsKeptReplacedOrEmptied) {
    offer("[" + pack_json("alpha") + "," + pack_json("beta") + "]");
    struct Case {
        std::string held, selected;
        bool written;
    };
    // "beta" is offered and stays, with nothing to write. "gamma" is not offered and the empty one
    // names nothing, so both become the first pack, "alpha", and are saved.
    for (const auto& c : {Case{"beta", "beta", false}, Case{"gamma", "alpha", true}, Case{"", "alpha", true}}) {
        // With the file removed, its presence after the call proves that this call wrote it.
        std::filesystem::remove(dir / "settings.json");
        core::Settings s = core::settings_snapshot(*state);
        s.pack = c.held;
        state->settings.set(s);
        auto got = list_packs(*state);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->selected, c.selected);
        EXPECT_EQ(held_pack(), c.selected);
        EXPECT_EQ(std::filesystem::exists(dir / "settings.json"), c.written) << c.held;
        if (c.written) {
            EXPECT_EQ(core::load_settings(dir.path()), core::settings_snapshot(*state));
        }
    }
    // "alpha" is still held from the last case, so an empty list has to clear the selection in the
    // file too.
    offer("[]");
    auto empty = list_packs(*state);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->packs.empty());
    EXPECT_EQ(empty->selected, "");
    EXPECT_EQ(core::load_settings(dir.path()).pack, "");
}

TEST_F(Packs, InstalledAndDirFollowTheInstance) {
    offer("[" + pack_json("beta") + "," + pack_json("default") + "]");
    // Any entry of this name marks the pack as installed, even a directory. The default pack lives
    // in "game" itself, where there is none.
    std::filesystem::create_directories(dir / "game" / "instances" / "beta" / ".hm-launcher.json");  // a directory
    auto got = list_packs(*state);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->packs[0].installed);
    EXPECT_FALSE(got->packs[1].installed);
    EXPECT_EQ(got->packs[0].dir, display_path(dir / "game" / "instances" / "beta"));
    auto page = support::write_json(*got).dump();
    EXPECT_NE(page.find(R"("icon":null,"installed":true,"dir":)"), std::string::npos) << page;
}

TEST_F(Packs, ConcurrentWritersLeaveTheFileEqualToTheHeldSettings) {
    offer("[" + pack_json("alpha") + "]");
    // Both threads change the settings and write the file. If holding and writing were not one
    // step, the file could end up with the older of two values.
    std::jthread saver([&] {
        for (int i = 0; i < 40; ++i) {
            core::Settings s = core::settings_snapshot(*state);
            s.pack = i % 2 ? "zeta" : "";
            s.memory_mb = 2048 + static_cast<std::uint32_t>(i);
            ASSERT_TRUE(core::save_settings(*state, s));
        }
    });
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(list_packs(*state));
    // The final comparison needs the saver to have finished. The selected pack is not checked by
    // name, since it depends on which thread came last.
    saver.join();
    EXPECT_EQ(core::load_settings(dir.path()), core::settings_snapshot(*state));
    // The saver's last round has i = 39. A list_packs that wrote back a whole older snapshot would
    // lose that memory value.
    EXPECT_EQ(core::settings_snapshot(*state).memory_mb, 2048u + 39u);
}

TEST(DisplayPath, Table) {
    struct Case {
        std::string path, shown;
    };
    // Passing the home directory in keeps the table independent of the user running it. It must
    // match as a whole path component, so /home/playerx is not shortened.
    const std::filesystem::path home = "/home/player";
    for (const auto& c :
         {Case{"/home/player/.local/share/hm-launcher/game", "~/.local/share/hm-launcher/game"},
          Case{"/home/player", "~/"}, Case{"/home/player/", "~/"}, Case{"/home/playerx/a", "/home/playerx/a"},
          Case{"/opt/game", "/opt/game"}, Case{"/opt/\xff", "/opt/\xEF\xBF\xBD"}}) {
        // The byte 0xff is not valid UTF-8 and is shown as U+FFFD, the bytes EF BF BD.
        EXPECT_EQ(display_path(c.path, home), c.shown) << c.path;
    }
    // Without a home directory nothing is shortened.
    EXPECT_EQ(display_path("/home/player/x", std::nullopt), "/home/player/x");
}

}  // namespace
}  // namespace hml::backend
