/*
 * Drives sync_assets against a fake host that counts its requests, with a temporary folder as the
 * game folder. run() reads the version text afresh, unless a test hands in a version of its own,
 * and passes a progress callback that stores what it is told in reports. Tests then compare files
 * on disk, request counts and reports. A test that edits hosts.asset_index calls publish() before
 * it runs the sync.
 */
#include "install/vanilla/asset_sync.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "install/download/fixture.hpp"
#include "support/ascii_case.hpp"
#include "support/fake_game_hosts.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using hml::test::FakeGameHosts;
using nlohmann::ordered_json;

class SyncAssets : public testing::Test {
  protected:
    hml::test::TempDir game;
    FakeGameHosts hosts;
    support::HttpClient client = test::download_client();
    test::RecordedPauses pauses;
    std::mutex mutex;
    std::vector<Progress> reports;

    VersionJson version() { return support::read_json_text<VersionJson>(hosts.version_text()).value(); }

    core::Result<void> run(bool repair) { return run(version(), repair); }
    // The lock lets the callback be called from several threads at once. Tests read reports
    // without it, which is sound because they do so after sync_assets has returned.
    core::Result<void> run(const VersionJson& v, bool repair) {
        ProgressFn progress([this](Progress p) {
            std::lock_guard lock(mutex);
            reports.push_back(std::move(p));
        });
        return sync_assets(game.path(), v, client, hosts.endpoints(), progress, repair, pauses.tuning());
    }
    // Adds the result of starts_with as 0 or 1. The index is served under /v1/indexes/, so it is
    // not counted here.
    std::size_t object_requests() const {
        std::size_t n = 0;
        for (const auto& path : hosts.paths_requested()) n += path.starts_with("/assets/");
        return n;
    }
};

TEST_F(SyncAssets, FetchesTheIndexAndEachObjectOnceByHash) {
    ASSERT_TRUE(run(false));
    EXPECT_EQ(hml::test::read_bytes(hosts.asset_index_file(game.path())), hosts.asset_index_text());
    std::uint64_t total = 0;
    for (const auto& [hash, bytes] : hosts.objects) {
        EXPECT_EQ(hml::test::read_bytes(FakeGameHosts::object_file(game.path(), hash)), bytes);
        // A hash such as "ab12..." is asked for at /assets/ab/ab12..., its first two characters
        // naming the folder.
        EXPECT_EQ(hosts.count("/assets/" + hash.substr(0, 2) + "/" + hash), 1u);  // two names share one
        total += bytes.size();
    }
    // Two distinct hashes make two requests. A second name for the same hash adds neither a
    // request nor bytes to the total, which is summed once per hash.
    EXPECT_EQ(object_requests(), 2u);
    ASSERT_FALSE(reports.empty());
    // The first report already carries the full total, so the sizes are added up before any object
    // counts as done.
    EXPECT_EQ(reports.front(), (Progress{"assets", 0, total, ""}));
    EXPECT_EQ(reports.back(), (Progress{"assets", total, total, ""}));

    // Everything present: no request and no report.
    auto before = hosts.request_count();
    reports.clear();
    ASSERT_TRUE(run(false));
    EXPECT_EQ(hosts.request_count(), before);
    EXPECT_TRUE(reports.empty());
}

TEST_F(SyncAssets, EveryHashIsCheckedBeforeAnyObjectIsFetched) {
    // A good hash is 40 hexadecimal digits. These are one too short, one of the right length that
    // ends in "g", and one too long.
    for (std::string bad : {std::string(39, 'a'), std::string(39, 'a') + "g", std::string(41, 'a')}) {
        // The same key is overwritten on each pass, so there is one bad entry at a time. The good
        // entries stay in the index, and zero object requests shows that a single bad hash holds
        // them back too.
        hosts.asset_index["objects"]["zz/bad"] = {{"hash", bad}, {"size", 1}};
        hosts.publish();
        auto synced = run(false);
        ASSERT_FALSE(synced) << bad;
        EXPECT_EQ(synced.error(), core::error_new("bad_data", "asset hash"));
        EXPECT_EQ(object_requests(), 0u) << bad;
    }
}

TEST_F(SyncAssets, UpperCaseHashesAreUsedAsTheyStand) {
    std::string bytes = "upper";
    // The host knows this object by its upper-case name. Lowering the hash on the way would change
    // both the address asked for and the file name checked below.
    std::string hash = support::ascii_upper(hml::test::sha1_hex(bytes));
    hosts.objects[hash] = bytes;
    hosts.asset_index["objects"]["x/upper"] = {{"hash", hash}, {"size", bytes.size()}};
    hosts.publish();
    ASSERT_TRUE(run(false));
    EXPECT_EQ(hosts.count("/assets/" + hash.substr(0, 2) + "/" + hash), 1u);
    EXPECT_EQ(hml::test::read_bytes(FakeGameHosts::object_file(game.path(), hash)), bytes);
}

TEST_F(SyncAssets, ACorruptIndexOfTheRightSizeFailsWithoutRepairAndIsFetchedAgainWithIt) {
    auto damaged = hosts.asset_index_text();
    damaged[0] = '[';  // same size, no longer an index
    hml::test::write_bytes(hosts.asset_index_file(game.path()), damaged);

    // The file has the expected size, so a plain run sends no request and goes on to read it. The
    // error is then the reader's, recognised by the position in its message.
    auto plain = run(false);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().code, "bad_data");
    EXPECT_NE(plain.error().message.find(" at line "), std::string::npos) << plain.error().message;
    EXPECT_EQ(hosts.request_count(), 0u);

    ASSERT_TRUE(run(true));
    EXPECT_EQ(hml::test::read_bytes(hosts.asset_index_file(game.path())), hosts.asset_index_text());
    // Nothing clears reports between the two runs, so "verify" standing first also shows that the
    // failed run reported nothing.
    EXPECT_EQ(reports.front(), (Progress{"verify", 0, 0, ""}));
}

TEST_F(SyncAssets, AnIndexThatMatchesItsDigestButDoesNotReadIsFetchedAgainUnderRepair) {
    hosts.serve("/v1/indexes/17.json", "[]");  // what the version names, and what is on disk, disagree
    auto v = version();
    v.asset_index->sha1 = hml::test::sha1_hex("[]");
    // The size belongs to the index the fixture serves, not to the two bytes used here. Clearing
    // it leaves the digest alone to decide whether the file matches.
    v.asset_index->size = std::nullopt;
    hml::test::write_bytes(hosts.asset_index_file(game.path()), "[]");
    auto synced = run(v, true);  // fetched again, still unreadable: the reader's error stands
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().code, "bad_data");
    // The digest fits the file on disk, so it is the failed read that causes this request. One
    // request means a second unreadable copy ends the run instead of starting another round.
    EXPECT_EQ(hosts.count("/v1/indexes/17.json"), 1u);
}

TEST_F(SyncAssets, VersionWithoutAUsableIndex) {
    auto v = version();
    v.asset_index = std::nullopt;
    EXPECT_EQ(run(v, false).error(), core::error_new("bad_data", "version has no asset index"));
    v = version();
    // Joined to the index folder, this id would name a file outside it. It is refused as a name,
    // before any request.
    v.asset_index->id = "../17";
    EXPECT_EQ(run(v, false).error(), core::error_new("bad_data", "asset index name"));
    EXPECT_EQ(hosts.request_count(), 0u);
}

}  // namespace
}  // namespace hml::install
