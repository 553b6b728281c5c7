#include "install/loader/jar.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

struct LoaderJarTest : testing::Test {
    TempDir tmp;
    fs::path game = tmp.path();
    fs::path vanilla = game / "versions/1.21.1/1.21.1.jar";
    fs::path loader = game / "versions/neoforge-21.1.5/neoforge-21.1.5.jar";
    core::Result<fs::path> link(bool repair = false) { return link_loader_jar(game, "1.21.1", "neoforge-21.1.5", repair); }
};

TEST_F(LoaderJarTest, LinkedOnceAndKeptWhileTheSizesAgree) {
    write_bytes(vanilla, "vanilla");
    fs::create_directories(loader.parent_path());
    ASSERT_EQ(link(), loader);
    EXPECT_EQ(fs::hard_link_count(vanilla), 2u);

    // Same size, other content: kept (only sizes are compared on a normal run).
    fs::remove(loader);
    write_bytes(loader, "VANILLA");
    ASSERT_EQ(link(), loader);
    EXPECT_EQ(read_bytes(loader), "VANILLA");

    // Another size: made again.
    write_bytes(loader, "short");
    ASSERT_EQ(link(), loader);
    EXPECT_EQ(read_bytes(loader), "vanilla");
    EXPECT_EQ(fs::hard_link_count(vanilla), 2u);
}

TEST_F(LoaderJarTest, RepairThatReplacedTheVanillaJarLinksAgain) {
    write_bytes(vanilla, "damaged");
    fs::create_directories(loader.parent_path());
    ASSERT_TRUE(link());
    // Repair downloads the jar anew and renames it over the old one: a new file of the same size.
    write_bytes(tmp / "fresh", "vanilla");
    fs::rename(tmp / "fresh", vanilla);
    ASSERT_TRUE(link(true));
    EXPECT_EQ(read_bytes(loader), "vanilla");
    EXPECT_TRUE(fs::equivalent(loader, vanilla));
}

TEST_F(LoaderJarTest, NothingToLinkWithoutTheVanillaJar) {
    ASSERT_EQ(link(), loader);
    EXPECT_FALSE(fs::exists(loader));
}

}  // namespace
}  // namespace hml::install
