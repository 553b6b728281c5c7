#include "install/install_game.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "install/download/check.hpp"
#include "install/download/engine.hpp"
#include "install/vanilla/paths.hpp"
#include "support/disk_trace.hpp"
#include "support/drive_answers.hpp"
#include "support/fake_game_hosts.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;

TEST(InstallGame, RefusedManifestCreatesNothing) {
    const backend::Game bad_ids[] = {{std::string(65, '1'), "21.1.5"}, {"1.21.1", ""}, {"1.21.1", "../x"}};
    std::vector<backend::Manifest> manifests{backend::Manifest{std::nullopt, "1", {}}};
    for (const auto& game : bad_ids) manifests.push_back(backend::Manifest{game, "1", {}});
    // A pack file the path rule refuses is found before the first stage, not by the last one.
    manifests.push_back(
        backend::Manifest{backend::Game{"1.21.1", "21.1.5"},
                          "1",
                          {backend::FileEntry{"mods/a:b.jar", 1, std::string(64, '0'), "/v1/files/x"}}});
    for (const auto& manifest : manifests) {
        test::TempDir tmp;
        InstallJob job;
        job.data_dir = tmp / "data";
        job.game_dir = tmp / "game";
        job.instance_dir = tmp / "game/instances/p";
        auto result = install_game(job, manifest, false);
        ASSERT_FALSE(result);
        ASSERT_FALSE(check_manifest(manifest));
        EXPECT_EQ(result.error(), check_manifest(manifest).error());
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// The whole pipeline against the fake hosts, with the test JDK as the chosen Java.
struct Pipeline {
    test::TempDir tmp;
    test::FakeGameHosts hosts;
    std::mutex mutex;
    std::vector<std::string> stages;
    InstallJob job;
    const std::string mod = "mod bytes";
    const std::string loader_library = "loader library bytes";
    backend::Manifest manifest;

    Pipeline() {
        const std::string loader = "/releases/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-installer.jar";
        std::string jar = test::read_bytes(HML_FAKE_INSTALLER_JAR);
        hosts.serve(loader, jar);
        hosts.serve(loader + ".sha256", *sha256_file_hex(HML_FAKE_INSTALLER_JAR));
        hosts.serve("/v1/files/p/mods/a.jar", mod);

        job.data_dir = tmp / "data";
        job.game_dir = tmp / "game";
        job.instance_dir = tmp / "game/instances/p";
        job.backend_url = hosts.server().url();
        job.java_path = HML_TEST_JAVA;
        job.client = *support::HttpClient::create({.user_agent = "test"});
        job.endpoints = hosts.endpoints();
        job.progress = ProgressFn([this](Progress p) {
            std::lock_guard lock(mutex);
            if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
        });
        fs::create_directories(job.data_dir / "cache");
        test::write_bytes(job.data_dir / "cache/fake-installer.mode", "ok");
        // One loader library in maven form: no size, no digest, only its name.
        hosts.serve("/maven/net/example/loader-extra/1.0/loader-extra-1.0.jar", loader_library);
        nlohmann::json library = {{"name", "net.example:loader-extra:1.0"}, {"url", hosts.server().url("/maven/")}};
        nlohmann::json loader_json = {
            {"id", "neoforge-21.1.5"}, {"inheritsFrom", "1.21.1"}, {"libraries", nlohmann::json::array({library})}};
        test::write_bytes(job.data_dir / "cache/fake-installer.json", loader_json.dump());
        backend::FileEntry entry;
        entry.path = "mods/a.jar";
        entry.url = "/v1/files/p/mods/a.jar";
        test::write_bytes(tmp / "mod", mod);
        entry.sha256 = *sha256_file_hex(tmp / "mod");
        entry.size = mod.size();
        manifest = backend::Manifest{backend::Game{hosts.version_id(), "21.1.5", 17}, "7", {entry}};
    }
};

// A first run installs, a second one finds everything current, reports only the stages that always report and
// sends no request.
TEST(InstallGame, CompleteRerunReportsFourStagesAndSendsNothing) {
    Pipeline run;
    auto first = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(first) << first.error().code << ": " << first.error().message;
    EXPECT_EQ(test::read_bytes(run.job.instance_dir / "mods/a.jar"), run.mod);
    EXPECT_TRUE(fs::exists(run.job.instance_dir / ".hm-launcher.json"));
    EXPECT_TRUE(fs::is_regular_file(first->client_jar));

    run.stages.clear();
    std::size_t before = run.hosts.request_count();
    auto second = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(second) << second.error().code << ": " << second.error().message;
    EXPECT_EQ(run.stages, (std::vector<std::string>{"java", "minecraft", "assets", "mods"}));
    EXPECT_EQ(run.hosts.request_count(), before) << "a complete install sends nothing";
}

// Each name under `root` with its inode, size and change time: a file or folder written, replaced or renamed
// anew shows.
std::map<std::string, std::string> entries_as_they_stand(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        seen[entry.path().string()] = std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
                                      std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
    }
    return seen;
}

// A Play with nothing to do writes nothing: no file, no rename, no sync, no marker or record.
TEST(InstallGame, ACompleteRerunWritesNothing) {
    Pipeline run;
    auto first = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(first) << first.error().code << ": " << first.error().message;

    const auto before = entries_as_they_stand(run.tmp.path());
    test::DiskTraceRecorder disk({run.job.game_dir});
    auto second = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(second) << second.error().code << ": " << second.error().message;
    EXPECT_EQ(entries_as_they_stand(run.tmp.path()), before);
    for (auto step : {support::DiskStep::write, support::DiskStep::sync_data, support::DiskStep::rename,
                      support::DiskStep::sync_folder, support::DiskStep::sync_drive, support::DiskStep::mark}) {
        EXPECT_EQ(disk.count(step), 0u) << "step " << static_cast<int>(step);
    }
}

// A game folder on a drive that takes no hard link and no mode change (FAT through FUSE): the loader's jar is
// copied whole, the run passes, and the next run finds it all current.
TEST(InstallGame, ADriveWithoutLinksOrModesGetsTheLoaderJarWhole) {
    Pipeline run;
    test::DriveAnswers drive({.hard_link = EPERM, .mode_change = ENOSYS});
    auto first = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(first) << first.error().code << ": " << first.error().message;
    const std::string vanilla = test::read_bytes(client_jar_path(run.job.game_dir, run.hosts.version_id()));
    ASSERT_FALSE(vanilla.empty());
    EXPECT_TRUE(test::read_bytes(first->client_jar) == vanilla);
    EXPECT_EQ(fs::hard_link_count(first->client_jar), 1u);

    std::size_t before = run.hosts.request_count();
    auto second = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(second) << second.error().code << ": " << second.error().message;
    EXPECT_TRUE(test::read_bytes(second->client_jar) == vanilla);
    EXPECT_EQ(run.hosts.request_count(), before);
}

// Every name, marker and record of a first install comes only after the data it stands for is on the drive, so a
// power cut at any moment leaves nothing that a later run would take as installed while its bytes are lost.
TEST(InstallGame, NothingIsNamedOrMarkedBeforeItsDataIsOnTheDrive) {
    Pipeline run;
    test::DiskTraceRecorder disk({run.job.game_dir});
    auto first = install_game(run.job, run.manifest, false);
    ASSERT_TRUE(first) << first.error().code << ": " << first.error().message;
    EXPECT_EQ(disk.faults(), std::vector<std::string>{});
    EXPECT_EQ(disk.names_not_on_the_drive(), std::vector<std::string>{});
    EXPECT_EQ(disk.count(support::DiskStep::mark), 2u);  // the loader's marker, then the pack's record
    EXPECT_GE(disk.count(support::DiskStep::rename), 8u);
}

// What a power cut could leave of an install on a drive that wrote names before their data. What a stat tells (an
// empty file, an unreadable version file) a plain run fetches or installs again; zeros of the right size only a
// Repair reads, since on a drive that keeps the order of writes no name stands for them. (A file with neither size
// nor digest has nothing a Repair could check it against.)
TEST(InstallGame, APlainRunHealsWhatAStatShowsAndRepairTheRest) {
    struct Case {
        const char* what;
        fs::path file;  // under the game folder
        bool zeros;     // of the file's own size, else empty; healed by a Repair only
    };
    const Case cases[] = {
        {"maven-form library, empty", "libraries/net/example/loader-extra/1.0/loader-extra-1.0.jar", false},
        {"library with size and digest, zeros", "libraries/net/example/core/1.0/core-1.0.jar", true},
        {"pack file, zeros", "instances/p/mods/a.jar", true},
        {"version file, empty", "versions/1.21.1/1.21.1.json", false},
        {"loader version file under its marker, empty", "versions/neoforge-21.1.5/neoforge-21.1.5.json", false},
    };
    for (const auto& c : cases) {
        Pipeline run;
        auto first = install_game(run.job, run.manifest, false);
        ASSERT_TRUE(first) << c.what << ": " << first.error().code << ": " << first.error().message;
        const fs::path file = run.job.game_dir / c.file;
        const std::string whole = test::read_bytes(file);
        ASSERT_FALSE(whole.empty()) << c.what;
        test::write_bytes(file, c.zeros ? std::string(whole.size(), '\0') : "");

        auto second = install_game(run.job, run.manifest, c.zeros);
        ASSERT_TRUE(second) << c.what << ": " << second.error().code << ": " << second.error().message;
        EXPECT_EQ(test::read_bytes(file), whole) << c.what;
    }
}

}  // namespace
}  // namespace hml::install
