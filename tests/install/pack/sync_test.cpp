#include "install/pack/sync.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "support/digest_hex.hpp"
#include "support/disk_trace.hpp"
#include "support/exfat_drive.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;
using test::HttpServer;
using test::read_bytes;
using test::Reply;
using test::TempDir;
using test::write_bytes;

struct SyncRecorder {
    std::mutex mutex;
    std::vector<Progress> seen;
    ProgressFn fn() {
        return ProgressFn([this](Progress p) {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(p));
        });
    }
    bool saw(std::string_view stage) {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(seen, [&](const Progress& p) { return p.stage == stage; });
    }
};

struct PackSyncTest : testing::Test {
    TempDir tmp;
    fs::path instance = tmp / "instance";
    HttpServer server;
    support::HttpClient client = *support::HttpClient::create({.user_agent = "test"});
    SyncRecorder recorder;

    backend::FileEntry entry(std::string path, std::string body) {
        std::string name = "/v1/files/" + path;
        server.route("GET", name, [body](const test::SeenRequest&) { return Reply::text(body); });
        return backend::FileEntry{std::move(path), body.size(), test::sha256_hex(body), name};
    }
    std::size_t requests_for(std::string_view path) {
        auto all = server.requests();
        return std::ranges::count_if(all, [&](const test::SeenRequest& r) { return r.path == path; });
    }
};

TEST_F(PackSyncTest, OneSyncKeepsWhatItMustAndRemovesWhatIsStale) {
    write_bytes(instance / "mods/extra.jar", "player's");
    write_bytes(instance / "mods/old.jar.part", "partial");
    write_bytes(instance / "mods/sub/dir/x.jar", "nested");
    write_bytes(tmp / "outside/target.jar", "target");
    fs::create_symlink(tmp / "outside/target.jar", instance / "mods/link.jar");
    fs::create_directories(tmp / "outside/dir");
    write_bytes(tmp / "outside/dir/keep.jar", "keep");
    fs::create_directory_symlink(tmp / "outside/dir", instance / "mods/linkdir");
    write_bytes(instance / "options.txt", "mine");
    write_bytes(instance / "config/old.toml", "old");
    write_bytes(instance / "saves/x", "world");
    State state{"21.1.5", "1", {"config/old.toml", "mods/linkdir/keep.jar", "saves/x"}};

    backend::Manifest manifest;
    manifest.version = "2";
    manifest.files = {entry("mods/a.jar", "AAAA"), entry("options.txt", "server's"), entry("config/new.toml", "new")};
    manifest.files.push_back(manifest.files[0]);  // listed twice: fetched once

    ASSERT_TRUE(sync_pack_files(instance, server.url() + "/", client, manifest, state, recorder.fn(), false));

    EXPECT_EQ(read_bytes(instance / "mods/a.jar"), "AAAA");
    EXPECT_EQ(read_bytes(instance / "config/new.toml"), "new");
    EXPECT_EQ(requests_for("/v1/files/mods/a.jar"), 1u);
    EXPECT_EQ(requests_for("/v1/files/options.txt"), 0u);
    EXPECT_EQ(read_bytes(instance / "options.txt"), "mine");
    EXPECT_FALSE(fs::exists(instance / "mods/extra.jar"));
    EXPECT_FALSE(fs::exists(instance / "mods/sub/dir/x.jar"));
    EXPECT_TRUE(fs::exists(instance / "mods/old.jar.part"));
    EXPECT_TRUE(fs::is_symlink(instance / "mods/link.jar"));
    EXPECT_EQ(read_bytes(tmp / "outside/target.jar"), "target");
    EXPECT_EQ(read_bytes(tmp / "outside/dir/keep.jar"), "keep");  // a stale entry through a link is not followed
    EXPECT_FALSE(fs::exists(instance / "config/old.toml"));
    EXPECT_TRUE(fs::exists(instance / "saves/x"));
    EXPECT_TRUE(recorder.saw("verify"));  // the manifest version changed

    EXPECT_EQ(read_bytes(instance / ".hm-launcher.json"),
              "{\n"
              "  \"neoforge\": \"21.1.5\",\n"
              "  \"manifestVersion\": \"2\",\n"
              "  \"files\": [\n"
              "    \"config/new.toml\",\n"
              "    \"mods/a.jar\",\n"
              "    \"options.txt\"\n"
              "  ]\n"
              "}");

    // The same manifest again: nothing fetched, nothing hashed.
    SyncRecorder again;
    std::size_t before = server.requests().size();
    ASSERT_TRUE(sync_pack_files(instance, server.url(), client, manifest, state, again.fn(), false));
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_FALSE(again.saw("verify"));
    EXPECT_FALSE(again.saw("mods"));
}

// A sync with nothing to do writes nothing: the record already says what it would, so it stays the very file it was.
// One that changes what the record says writes it anew.
TEST_F(PackSyncTest, ASyncWithNothingToDoLeavesTheRecordAsItIs) {
    const fs::path record = instance / ".hm-launcher.json";
    backend::Manifest manifest{std::nullopt, "1", {entry("mods/a.jar", "A"), entry("config/b.toml", "B")}};
    State first;
    ASSERT_TRUE(sync_pack_files(instance, server.url(), client, manifest, first, recorder.fn(), false));
    struct stat before {};
    ASSERT_EQ(::lstat(record.c_str(), &before), 0);

    test::DiskTraceRecorder disk({instance});
    State stored = read_install_state(instance);
    ASSERT_TRUE(sync_pack_files(instance, server.url(), client, manifest, stored, recorder.fn(), false));
    struct stat after {};
    ASSERT_EQ(::lstat(record.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    for (auto step : {support::DiskStep::write, support::DiskStep::sync_data, support::DiskStep::rename,
                      support::DiskStep::sync_folder, support::DiskStep::mark}) {
        EXPECT_EQ(disk.count(step), 0u) << static_cast<int>(step);
    }

    manifest.version = "2";
    ASSERT_TRUE(sync_pack_files(instance, server.url(), client, manifest, stored, recorder.fn(), false));
    EXPECT_EQ(read_install_state(instance).manifest_version, "2");
    EXPECT_EQ(disk.count(support::DiskStep::mark), 1u);
}

TEST_F(PackSyncTest, AModsFolderThatIsALinkIsCleanedThroughTheLinkOnly) {
    fs::path moved = tmp / "other-disk/mods";
    write_bytes(moved / "old.jar", "old");
    write_bytes(moved / "extra.jar", "player's");
    write_bytes(tmp / "outside/dir/keep.jar", "keep");
    fs::create_directory_symlink(tmp / "outside/dir", moved / "linkdir");
    fs::create_directories(instance);
    fs::create_directory_symlink(moved, instance / "mods");
    State state{"", "1", {"mods/old.jar", "mods/linkdir/keep.jar"}};

    backend::Manifest manifest;
    manifest.version = "2";
    manifest.files = {entry("mods/new.jar", "NEW")};
    ASSERT_TRUE(sync_pack_files(instance, server.url(), client, manifest, state, recorder.fn(), false));

    EXPECT_TRUE(fs::is_symlink(instance / "mods"));
    EXPECT_EQ(read_bytes(moved / "new.jar"), "NEW");
    EXPECT_FALSE(fs::exists(moved / "old.jar"));
    EXPECT_FALSE(fs::exists(moved / "extra.jar"));
    EXPECT_EQ(read_bytes(tmp / "outside/dir/keep.jar"), "keep");  // a link below the mods folder is not followed
}

TEST_F(PackSyncTest, RefusedEntryFailsBeforeAnythingChanges) {
    write_bytes(instance / "mods/extra.jar", "player's");
    const char* refused[][2] = {{"saves/world/level.dat", "/v1/files/x"}, {"Saves/world/level.dat", "/v1/files/x"},
                                {"OPTIONS.TXT", "/v1/files/x"},           {".hm-launcher.json", "/v1/files/x"},
                                {"mods/ok.jar", "/v2/files/x"},           {"mods/ok.jar", "/v1/files/../x"}};
    for (const auto& [path, url] : refused) {
        backend::Manifest manifest;
        manifest.version = "1";
        manifest.files = {entry("mods/a.jar", "A"), backend::FileEntry{path, 1, std::string(64, '0'), url}};
        State state;
        auto synced = sync_pack_files(instance, server.url(), client, manifest, state, recorder.fn(), false);
        ASSERT_FALSE(synced);
        EXPECT_EQ(synced.error(), core::error_new_owned("bad_manifest", std::string("refused path ") + path));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::exists(instance / "mods/extra.jar"));
    EXPECT_FALSE(fs::exists(instance / ".hm-launcher.json"));
}

// On a drive that ignores case "Saves" holds the player's worlds and "OPTIONS.TXT" is their options file: an earlier
// sync that recorded those spellings never leads to their removal.
TEST_F(PackSyncTest, OnAnExfatDriveTheStaleRemovalLeavesThePlayersWorldsAndOptions) {
    auto drive = test::ExfatDrive::mount();
    if (!drive) GTEST_SKIP() << "no exFAT drive here: " << drive.error();
    const fs::path on_drive = drive->root() / "instance";
    write_bytes(on_drive / "Saves/world/level.dat", "world");
    write_bytes(on_drive / "OPTIONS.TXT", "mine");
    write_bytes(on_drive / "mods/old.jar", "old");
    State state{"", "1", {"OPTIONS.TXT", "Saves/world/level.dat", "mods/old.jar"}};
    backend::Manifest manifest{std::nullopt, "2", {entry("mods/new.jar", "new")}};

    ASSERT_TRUE(sync_pack_files(on_drive, server.url(), client, manifest, state, recorder.fn(), false));
    EXPECT_EQ(read_bytes(on_drive / "saves/world/level.dat"), "world");
    EXPECT_EQ(read_bytes(on_drive / "options.txt"), "mine");
    EXPECT_FALSE(fs::exists(on_drive / "mods/old.jar"));
    EXPECT_EQ(read_bytes(on_drive / "mods/new.jar"), "new");
}

// On a drive that ignores case the two entries would be one file: refused before anything is fetched or written.
TEST_F(PackSyncTest, NamesDifferingOnlyInCaseAreRefusedBeforeAnythingIsWritten) {
    backend::Manifest manifest;
    manifest.version = "1";
    manifest.files = {entry("mods/Foo.jar", "one"), entry("mods/foo.jar", "two")};
    State state;
    auto synced = sync_pack_files(instance, server.url(), client, manifest, state, recorder.fn(), false);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error(),
              core::error_new_owned("bad_manifest", "paths differ only in case: mods/Foo.jar and mods/foo.jar"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(instance));
}

// Pack 1.05.0 ships config/hm-extra as a file and config/hm-layout as a folder, 1.06.0 the other way round. What
// the old version left in the way goes before the downloads, so the update lands, and the next sync fetches nothing.
void turn_files_into_folders(PackSyncTest& t, const fs::path& instance) {
    backend::Manifest old_version{std::nullopt,
                                  "1.05.0",
                                  {t.entry("config/hm-extra", "extra"), t.entry("config/hm-layout/main.toml", "layout"),
                                   t.entry("config/hm-layout/sub/more.toml", "more"), t.entry("mods/a.jar", "A")}};
    backend::Manifest new_version{std::nullopt,
                                  "1.06.0",
                                  {t.entry("config/hm-extra/main.toml", "extra, now in a folder"),
                                   t.entry("config/hm-layout", "layout, now a file"), t.entry("mods/a.jar", "A")}};
    State state;
    ASSERT_TRUE(sync_pack_files(instance, t.server.url(), t.client, old_version, state, t.recorder.fn(), false));

    auto updated = sync_pack_files(instance, t.server.url(), t.client, new_version, state, t.recorder.fn(), false);
    ASSERT_TRUE(updated) << updated.error().code << ": " << updated.error().message;
    EXPECT_EQ(read_bytes(instance / "config/hm-extra/main.toml"), "extra, now in a folder");
    EXPECT_EQ(read_bytes(instance / "config/hm-layout"), "layout, now a file");
    EXPECT_FALSE(fs::exists(instance / "config/hm-layout.part"));
    EXPECT_EQ(read_install_state(instance), state);
    EXPECT_EQ(state.manifest_version, "1.06.0");

    const std::size_t before = t.server.requests().size();
    ASSERT_TRUE(sync_pack_files(instance, t.server.url(), t.client, new_version, state, t.recorder.fn(), false));
    EXPECT_EQ(t.server.requests().size(), before);
}

TEST_F(PackSyncTest, AFileThatBecomesAFolderAndAFolderThatBecomesAFileBothLand) {
    turn_files_into_folders(*this, instance);
}

TEST_F(PackSyncTest, AFileThatBecomesAFolderAndAFolderThatBecomesAFileBothLandOnAnExfatDrive) {
    auto drive = test::ExfatDrive::mount();
    if (!drive) GTEST_SKIP() << "no exFAT drive here: " << drive.error();
    turn_files_into_folders(*this, drive->root() / "instance");
}

// Only what the pack put there is cleared: anything else in the way fails the sync, naming it, before anything is
// fetched or removed.
TEST_F(PackSyncTest, WhatThePackNeverInstalledIsNamedWhenInTheWay) {
    struct Case {
        const char* player_file;
        const char* named;
    };
    const Case cases[] = {
        {"config/hm-extra", "config/hm-extra"},                        // a file where a folder must go
        {"config/hm-layout/notes.txt", "config/hm-layout/notes.txt"},  // in a folder where a file must go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player_file);
        const fs::path dir = tmp / "instances" / std::to_string(&c - cases);
        backend::Manifest old_version{std::nullopt, "1.05.0", {entry("config/hm-layout/main.toml", "layout")}};
        backend::Manifest new_version{
            std::nullopt, "1.06.0", {entry("config/hm-extra/main.toml", "extra"), entry("config/hm-layout", "file")}};
        State state;
        ASSERT_TRUE(sync_pack_files(dir, server.url(), client, old_version, state, recorder.fn(), false));
        write_bytes(dir / c.player_file, "player's");
        const std::size_t before = server.requests().size();

        auto updated = sync_pack_files(dir, server.url(), client, new_version, state, recorder.fn(), false);
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error(),
                  core::error_new_owned("bad_manifest", std::string("not the pack's, in the way: ") + c.named));
        EXPECT_EQ(server.requests().size(), before);
        EXPECT_EQ(read_bytes(dir / c.player_file), "player's");
        EXPECT_EQ(read_bytes(dir / "config/hm-layout/main.toml"), "layout");
        EXPECT_EQ(read_install_state(dir).manifest_version, "1.05.0");
    }
}

// Pack 1.0.0 has mods/Foo.jar, mods/Bar.jar and mods/old.jar; 1.0.1 renames the first two by case only (Foo with
// new bytes, Bar with the same) and drops the third. Then 1.0.1 once more.
struct CaseRename {
    std::size_t bar_fetched = 0;  // by the second sync
    std::size_t fetched_by_third = 0;
    std::vector<std::string> mods_after;  // the names the mods folder lists after the third sync, sorted
};

CaseRename rename_by_case(PackSyncTest& t, const fs::path& instance) {
    CaseRename seen;
    State state;
    backend::Manifest first{
        std::nullopt,
        "1.0.0",
        {t.entry("mods/Foo.jar", "one"), t.entry("mods/Bar.jar", "same"), t.entry("mods/old.jar", "old")}};
    backend::Manifest second{std::nullopt, "1.0.1", {t.entry("mods/foo.jar", "two"), t.entry("mods/bar.jar", "same")}};
    EXPECT_TRUE(sync_pack_files(instance, t.server.url(), t.client, first, state, t.recorder.fn(), false));
    EXPECT_TRUE(sync_pack_files(instance, t.server.url(), t.client, second, state, t.recorder.fn(), false));
    seen.bar_fetched = t.requests_for("/v1/files/mods/bar.jar");
    const std::size_t before = t.server.requests().size();
    EXPECT_TRUE(sync_pack_files(instance, t.server.url(), t.client, second, state, t.recorder.fn(), false));
    seen.fetched_by_third = t.server.requests().size() - before;

    EXPECT_EQ(read_bytes(instance / "mods/foo.jar"), "two");
    EXPECT_EQ(read_bytes(instance / "mods/bar.jar"), "same");
    EXPECT_EQ(state.files, (std::vector<std::string>{"mods/bar.jar", "mods/foo.jar"}));
    for (const auto& entry : fs::directory_iterator(instance / "mods")) {
        seen.mods_after.push_back(entry.path().filename().string());
    }
    std::ranges::sort(seen.mods_after);
    return seen;
}

// Where case is kept, the old spellings are files of their own and go; the same bytes under the new name are fetched.
TEST_F(PackSyncTest, ARenameByCaseOnADriveThatKeepsCaseRemovesTheOldSpellings) {
    auto seen = rename_by_case(*this, instance);
    EXPECT_EQ(seen.bar_fetched, 1u);
    EXPECT_EQ(seen.fetched_by_third, 0u);
    EXPECT_EQ(seen.mods_after, (std::vector<std::string>{"bar.jar", "foo.jar"}));
}

// On exFAT the new name opens the old entry: the renamed mod with new bytes lands under its new spelling, the one
// with the same bytes is found current and stays stored under the old one, and neither is removed.
TEST_F(PackSyncTest, ARenameByCaseOnAnExfatDriveKeepsBothMods) {
    auto drive = test::ExfatDrive::mount();
    if (!drive) GTEST_SKIP() << "no exFAT drive here: " << drive.error();
    auto seen = rename_by_case(*this, drive->root() / "instance");
    EXPECT_EQ(seen.bar_fetched, 0u);
    EXPECT_EQ(seen.fetched_by_third, 0u);
    EXPECT_EQ(seen.mods_after, (std::vector<std::string>{"Bar.jar", "foo.jar"}));
}

}  // namespace
}  // namespace hml::install
