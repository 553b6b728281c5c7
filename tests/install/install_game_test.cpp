#include "install/install_game.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;

TEST(InstallGame, RefusedManifestCreatesNothing) {
    const backend::Game bad_ids[] = {{std::string(65, '1'), "21.1.5"}, {"1.21.1", ""}, {"1.21.1", "../x"}};
    std::vector<backend::Manifest> manifests{backend::Manifest{std::nullopt, "1", {}}};
    for (const auto& game : bad_ids) manifests.push_back(backend::Manifest{game, "1", {}});
    for (const auto& manifest : manifests) {
        test::TempDir tmp;
        InstallJob job;
        job.data_dir = tmp / "data";
        job.game_dir = tmp / "game";
        job.instance_dir = tmp / "game/instances/p";
        auto result = install_game(job, manifest, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), check_manifest(manifest).error());
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

}  // namespace
}  // namespace hml::install
