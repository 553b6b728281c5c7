#include "install/loader/jar.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/drive_answers.hpp"
#include "support/exfat_drive.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

std::vector<fs::path> listing(const fs::path& dir) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

struct LoaderJarTest : testing::Test {
    TempDir tmp;
    fs::path game = tmp.path();
    // More than one read's worth, so a copy cut short shows.
    std::string bytes = std::string(300 * 1024, 'j') + "end";
    fs::path vanilla = game / "versions/1.21.1/1.21.1.jar";
    fs::path loader = game / "versions/neoforge-21.1.5/neoforge-21.1.5.jar";
    core::Result<fs::path> link(bool repair = false) {
        return link_loader_jar(game, "1.21.1", "neoforge-21.1.5", repair);
    }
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

// Drives without hard links (FAT, exFAT) that also refuse or ignore mode changes: the jar is copied whole, over the
// empty one an earlier copy left, and nothing else stays in the folder.
TEST_F(LoaderJarTest, CopiedWholeWhereTheDriveRefusesLinksAndModes) {
    struct Case {
        const char* drive;
        test::DriveRefusals refusals;
    };
    const Case cases[] = {
        {"FAT through FUSE", {.hard_link = EPERM, .mode_change = ENOSYS}},
        {"kernel vfat, not the mount's owner", {.hard_link = EPERM, .mode_change = EPERM}},
        {"exFAT through FUSE", {.hard_link = EPERM, .modes_ignored = true}},
        {"another file system", {.hard_link = EXDEV}},
    };
    write_bytes(vanilla, bytes);
    for (const auto& c : cases) {
        fs::remove_all(loader.parent_path());
        write_bytes(loader, "");
        {
            test::DriveAnswers drive(c.refusals);
            auto made = link();
            EXPECT_TRUE(made) << c.drive << ": " << (made ? "" : made.error().message);
        }
        EXPECT_EQ(fs::file_size(loader), bytes.size()) << c.drive;
        EXPECT_TRUE(read_bytes(loader) == bytes) << c.drive;
        EXPECT_EQ(fs::hard_link_count(vanilla), 1u) << c.drive;
        EXPECT_EQ(listing(loader.parent_path()), std::vector<fs::path>{loader.filename()}) << c.drive;
    }
}

// The same on a real exFAT drive, where a hard link is refused with EPERM and a mode change does nothing.
TEST_F(LoaderJarTest, CopiedWholeOnAnExfatDrive) {
    auto drive = test::ExfatDrive::mount();
    if (!drive) GTEST_SKIP() << "no exFAT drive here: " << drive.error();
    game = drive->root() / "game";
    vanilla = game / "versions/1.21.1/1.21.1.jar";
    loader = game / "versions/neoforge-21.1.5/neoforge-21.1.5.jar";
    write_bytes(vanilla, bytes);
    fs::create_directories(loader.parent_path());
    ASSERT_EQ(link(), loader);
    EXPECT_TRUE(read_bytes(loader) == bytes);
    EXPECT_EQ(listing(loader.parent_path()), std::vector<fs::path>{loader.filename()});
    ASSERT_EQ(link(), loader);  // kept: the sizes agree
    EXPECT_TRUE(read_bytes(loader) == bytes);
}

TEST_F(LoaderJarTest, NothingToLinkWithoutTheVanillaJar) {
    ASSERT_EQ(link(), loader);
    EXPECT_FALSE(fs::exists(loader));
}

}  // namespace
}  // namespace hml::install
