#include "install/loader/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "install/loader/fixture.hpp"
#include "install/pack/install_state.hpp"
#include "support/disk_trace.hpp"
#include "support/exfat_drive.hpp"
#include "support/sync_journal.hpp"

namespace hml::install {
namespace {

struct LoaderStageTest : NeoforgeTest {
    core::Result<VersionJson> ensure(bool repair = false) {
        return ensure_neoforge(job, version, HML_TEST_JAVA, repair);
    }
    // What an earlier run's installer wrote and this run's leaves in place: a processed jar of the loader's, which
    // no download heals.
    fs::path left_by_an_earlier_run() const {
        return job.game_dir / "libraries/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-client.jar";
    }
};

TEST_F(LoaderStageTest, SkipRule) {
    auto loader = ensure();
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(loader->id, "neoforge-21.1.5");
    EXPECT_EQ(runs(), 1u);
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));

    // Marker and version file present: nothing asked, nothing run.
    std::size_t asked = server.requests().size();
    ASSERT_TRUE(ensure());
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(runs(), 1u);

    // The version file gone: the installer runs again.
    fs::remove(loader_dir() / "neoforge-21.1.5.json");
    ASSERT_TRUE(ensure());
    EXPECT_EQ(runs(), 2u);

    // Repair on a complete installation runs it once more and rewrites the marker.
    fs::remove(loader_dir() / ".installed");
    ASSERT_TRUE(write_install_state(job.game_dir, State{version, "", {}}));
    ASSERT_TRUE(ensure(true));
    EXPECT_EQ(runs(), 3u);
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));
}

// The marker stands for the installer's work: an installer that ends well but leaves a version file that does not
// read gets none, so the next run installs again instead of failing the same way for good.
TEST_F(LoaderStageTest, NoMarkerOverAVersionFileThatDoesNotRead) {
    write_bytes(cache() / "fake-installer.json", R"({"id":"neoforge-21.1.5",)");
    auto broken = ensure();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, "bad_data");
    EXPECT_FALSE(fs::exists(loader_dir() / ".installed"));

    write_bytes(cache() / "fake-installer.json", loader_json);
    auto loader = ensure();
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(runs(), 2u);
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));
}

TEST_F(LoaderStageTest, InstallStateNamingTheVersionCountsWithoutAMarker) {
    fs::create_directories(loader_dir());
    write_bytes(loader_dir() / "neoforge-21.1.5.json", loader_json);
    ASSERT_TRUE(write_install_state(job.game_dir, State{version, "", {}}));
    ASSERT_TRUE(ensure());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(loader_dir() / ".installed"));
    EXPECT_FALSE(fs::exists(job.game_dir / "launcher_profiles.json"));
}

TEST_F(LoaderStageTest, MarkerMissingAndNoStateRunsTheInstaller) {
    fs::create_directories(loader_dir());
    write_bytes(loader_dir() / "neoforge-21.1.5.json", loader_json);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(runs(), 1u);
}

// The installer keeps what it finds current, whenever it was written, and a drive may hold any time for a file
// (exFAT through FUSE takes one set back, its change time included): the marker comes only once every file under
// the loader's folder and the libraries is on the drive, old ones too.
TEST_F(LoaderStageTest, TheMarkerComesAfterEveryFileItVouchesForWhateverItsTime) {
    auto drive = test::ExfatDrive::mount();
    if (!drive) GTEST_SKIP() << "no exFAT drive here: " << drive.error();
    job.game_dir = drive->root() / "game";
    const fs::path left = left_by_an_earlier_run();
    write_bytes(left, "patched client");
    write_bytes(loader_dir() / "neoforge-21.1.5.jar", "loader jar");
    const timespec long_ago[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    for (const auto& file : {left, loader_dir() / "neoforge-21.1.5.jar"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0) << file;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        ASSERT_LT(info.st_ctim.tv_sec, 978307200 + 10) << "the drive keeps the change time set back";
    }

    test::DiskTraceRecorder disk({job.game_dir});
    auto loader = ensure();
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(disk.count(support::DiskStep::mark), 1u);
    EXPECT_EQ(disk.faults(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));
}

// A sync that fails before the marker is final: the file's pages count as clean afterwards, so a later sync would
// pass and reads would find the cached bytes. The file goes, and the version file with it, so the next run installs
// again; the failure is told.
TEST_F(LoaderStageTest, AFailedSyncBeforeTheMarkerLeavesNothingToTrust) {
    const fs::path left = left_by_an_earlier_run();
    write_bytes(left, "patched client");
    {
        test::SyncJournal journal;
        journal.refuse(test::SyncStep::Kind::full_sync, left, EIO);
        auto failed = ensure();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, "io");
    }
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(loader_dir() / "neoforge-21.1.5.json"));
    EXPECT_FALSE(fs::exists(loader_dir() / ".installed"));

    auto loader = ensure();
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(runs(), 2u);
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));
}

// The marker of an earlier install does not stand while the installer rewrites what it vouched for: a repair whose
// installer fails leaves none, and the next Play installs again.
TEST_F(LoaderStageTest, ARepairRemovesTheOldMarkerBeforeItsInstallerRuns) {
    ASSERT_TRUE(ensure());
    ASSERT_TRUE(fs::exists(loader_dir() / ".installed"));

    mode("fail");
    ASSERT_FALSE(ensure(true));
    EXPECT_FALSE(fs::exists(loader_dir() / ".installed"));

    mode("ok");
    ASSERT_TRUE(ensure());
    EXPECT_EQ(runs(), 3u);
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));
}

// A sync of the drive through the watch begun before the installer fails: another program was told of a lost
// writeback first, or the system dropped a file from memory with its own record of the loss. No file is named, so
// nothing the installer wrote stays to be found current by the next installer, no marker is made, and the next run
// installs again.
TEST_F(LoaderStageTest, AFailedSyncOfTheDriveBeforeTheMarkerLeavesNothingTheInstallerWrote) {
    mode("patch");
    {
        test::SyncJournal journal;
        journal.refuse(test::SyncStep::Kind::drive_sync, job.game_dir, EIO);
        auto failed = ensure();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, "io");
    }
    EXPECT_FALSE(fs::exists(left_by_an_earlier_run()));
    EXPECT_FALSE(fs::exists(loader_dir() / "neoforge-21.1.5.json"));
    EXPECT_FALSE(fs::exists(loader_dir() / ".installed"));

    auto loader = ensure();
    ASSERT_TRUE(loader) << loader.error().message;
    EXPECT_EQ(runs(), 2u);
    EXPECT_TRUE(fs::exists(left_by_an_earlier_run()));
    EXPECT_TRUE(fs::exists(loader_dir() / ".installed"));
}

}  // namespace
}  // namespace hml::install
