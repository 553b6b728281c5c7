#include "install/vanilla/version_stage.hpp"

#include <gtest/gtest.h>

#include "install/download/fixture.hpp"
#include "support/fake_game_hosts.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using hml::test::FakeGameHosts;

class EnsureVersion : public testing::Test {
  protected:
    hml::test::TempDir game;
    FakeGameHosts hosts;
    support::HttpClient client = test::download_client();
    test::RecordedPauses pauses;

    core::Result<VersionJson> run(bool repair, std::string_view id = "1.21.1") {
        return ensure_version(game.path(), id, client, hosts.endpoints(), repair, pauses.tuning());
    }
};

TEST_F(EnsureVersion, FetchesTheVersionFileNamedByTheManifest) {
    auto version = run(false);
    ASSERT_TRUE(version) << core::error_text(version.error());
    EXPECT_EQ(version->id, "1.21.1");
    EXPECT_EQ(version->libraries.size(), 3u);
    EXPECT_EQ(hml::test::read_bytes(hosts.version_file(game.path())), hosts.version_text());
    EXPECT_EQ(hosts.request_count(), 2u);  // the manifest, then the version file
}

TEST_F(EnsureVersion, AFilePresentSendsNoRequestEvenUnderRepair) {
    hml::test::write_bytes(hosts.version_file(game.path()), hosts.version_text());
    for (bool repair : {false, true}) {
        auto version = run(repair);
        ASSERT_TRUE(version) << core::error_text(version.error());
        EXPECT_EQ(version->main_class, "net.example.client.Main");
    }
    EXPECT_EQ(hosts.request_count(), 0u);
}

TEST_F(EnsureVersion, ADamagedFileFailsWithoutRepairAndIsFetchedAgainWithIt) {
    hml::test::write_bytes(hosts.version_file(game.path()), R"({"id": "1.21.1", "libraries": {}})");
    auto damaged = run(false);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code, "bad_data");
    EXPECT_EQ(damaged.error().message, "invalid type: map, expected a sequence at line 1 column 32");
    EXPECT_EQ(hosts.request_count(), 0u);

    auto repaired = run(true);
    ASSERT_TRUE(repaired) << core::error_text(repaired.error());
    EXPECT_EQ(hml::test::read_bytes(hosts.version_file(game.path())), hosts.version_text());
    EXPECT_EQ(hosts.request_count(), 2u);
}

TEST_F(EnsureVersion, AnIdTheManifestLacksIsBadManifest) {
    auto version = run(false, "9.9");
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), core::error_new("bad_manifest", "unknown Minecraft version 9.9"));
}

TEST_F(EnsureVersion, AManifestThatCannotBeReadIsANetworkError) {
    struct Case {
        const char* what;
        hml::test::Reply reply;
    };
    const Case cases[] = {
        {"server error", hml::test::Reply::text("down", 503)},
        {"not a manifest", hml::test::Reply::json(R"({"versions": [{"id": "1.21.1", "url": "u"}]})")},
        {"not JSON", hml::test::Reply::text("<html>")},
    };
    for (const auto& c : cases) {
        hosts.server().route("GET", "/mc/game/version_manifest_v2.json", [&](const auto&) { return c.reply; });
        auto version = run(false);
        ASSERT_FALSE(version) << c.what;
        EXPECT_EQ(version.error().code, "network") << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(hosts.version_file(game.path())));
}

TEST_F(EnsureVersion, AVersionFileOfAnotherDigestIsRefused) {
    hosts.serve(hosts.manifest["versions"][1]["url"].get<std::string>().substr(hosts.server().url().size()),
                R"({"id": "1.21.1"})");
    auto version = run(false);
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().code, "checksum");
    EXPECT_FALSE(std::filesystem::exists(hosts.version_file(game.path())));
}

}  // namespace
}  // namespace hml::install
