#include "install/loader/stage.hpp"

#include "install/loader/fixture.hpp"
#include "install/pack/install_state.hpp"

namespace hml::install {
namespace {

struct LoaderStageTest : NeoforgeTest {
    core::Result<VersionJson> ensure(bool repair = false) {
        return ensure_neoforge(job, version, HML_TEST_JAVA, repair);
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

}  // namespace
}  // namespace hml::install
