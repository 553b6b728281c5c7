/*
 * Checks how ensure_version gets a version's file into the game folder and reads it. A file that
 * is there and reads is used without a request; otherwise the manifest is fetched, the id looked
 * up in it, and the version file fetched and checked against the manifest's digest. The tests tell
 * these paths apart by request counts, error codes and what is left on disk. The fixture holds one
 * folder and one set of hosts per test, so a later run() sees what an earlier one left.
 */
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

    core::Result<VersionJson> run(std::string_view id = "1.21.1") {
        return ensure_version(game.path(), id, client, hosts.endpoints(), pauses.tuning());
    }
};

TEST_F(EnsureVersion, FetchesTheVersionFileNamedByTheManifest) {
    auto version = run();
    ASSERT_TRUE(version) << core::error_text(version.error());
    EXPECT_EQ(version->id, "1.21.1");
    EXPECT_EQ(version->libraries.size(), 3u);
    EXPECT_EQ(hml::test::read_bytes(hosts.version_file(game.path())), hosts.version_text());
    EXPECT_EQ(hosts.request_count(), 2u);  // the manifest, then the version file
}

TEST_F(EnsureVersion, AFilePresentThatReadsSendsNoRequest) {
    hml::test::write_bytes(hosts.version_file(game.path()), hosts.version_text());
    // The second pass shows that the first left the file in a state that still reads.
    for (int run_number = 0; run_number < 2; ++run_number) {
        auto version = run();
        ASSERT_TRUE(version) << core::error_text(version.error());
        EXPECT_EQ(version->main_class, "net.example.client.Main");
    }
    EXPECT_EQ(hosts.request_count(), 0u);
}

// What a power cut leaves of a file renamed before its data was on the drive, or a file damaged otherwise: any run
// fetches it again, not only a repair.
TEST_F(EnsureVersion, AFileThatDoesNotReadIsFetchedAgain) {
    const std::string whole = hosts.version_text();
    // The zeros have the length of the good file, so its size would not give it away. The last
    // case is valid JSON with the right id, but its libraries are an object, so it fails as a
    // version and not as JSON.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"zeros", std::string(whole.size(), '\0')},
        {"cut off", whole.substr(0, whole.size() / 2)},
        {"another shape", R"({"id": "1.21.1", "libraries": {}})"},
    };
    for (const auto& [what, bytes] : cases) {
        // Overwrites the good file that the pass before fetched, so each pass starts from a
        // damaged one.
        hml::test::write_bytes(hosts.version_file(game.path()), bytes);
        // The count runs on through the whole loop, so each pass measures its own two requests
        // from here.
        std::size_t before = hosts.request_count();
        auto version = run();
        ASSERT_TRUE(version) << what << ": " << core::error_text(version.error());
        EXPECT_EQ(hml::test::read_bytes(hosts.version_file(game.path())), whole) << what;
        EXPECT_EQ(hosts.request_count(), before + 2) << what;  // the manifest, then the version file
    }
}

TEST_F(EnsureVersion, AnIdTheManifestLacksIsBadManifest) {
    // The manifest itself reads well here, so the code is "bad_manifest" and not the "network" of
    // the next test.
    auto version = run("9.9");
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), core::error_new("bad_manifest", "unknown Minecraft version 9.9"));
}

TEST_F(EnsureVersion, AManifestThatCannotBeReadIsANetworkError) {
    struct Case {
        const char* what;
        hml::test::Reply reply;
    };
    // The second reply is valid JSON and even names the wanted version, but its entry lacks a
    // sha1, so the manifest as a whole does not read.
    const Case cases[] = {
        {"server error", hml::test::Reply::text("down", 503)},
        {"not a manifest", hml::test::Reply::json(R"({"versions": [{"id": "1.21.1", "url": "u"}]})")},
        {"not JSON", hml::test::Reply::text("<html>")},
    };
    for (const auto& c : cases) {
        // Sets the manifest's route anew on each pass. The handler holds c by reference, and the
        // element of cases behind it outlives the run() that follows.
        hosts.server().route("GET", "/mc/game/version_manifest_v2.json", [&](const auto&) { return c.reply; });
        auto version = run();
        ASSERT_FALSE(version) << c.what;
        EXPECT_EQ(version.error().code, "network") << c.what;
    }
    // Checked once after the three failures: none of them may leave a version file, since a later
    // run would take one that reads as present.
    EXPECT_FALSE(std::filesystem::exists(hosts.version_file(game.path())));
}

TEST_F(EnsureVersion, AVersionFileOfAnotherDigestIsRefused) {
    // The manifest holds a full address, while serve() wants the path alone, so the server's own
    // address is cut from the front. The new body is a readable version file and the manifest
    // still has the old digest, which leaves the digest as the reason to refuse it.
    hosts.serve(hosts.manifest["versions"][1]["url"].get<std::string>().substr(hosts.server().url().size()),
                R"({"id": "1.21.1"})");
    auto version = run();
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().code, "checksum");
    // The refused bytes would have read as a version. Left in place, they would be accepted by the
    // next run without a request.
    EXPECT_FALSE(std::filesystem::exists(hosts.version_file(game.path())));
}

}  // namespace
}  // namespace hml::install
