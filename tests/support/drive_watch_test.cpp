#include "support/drive_watch.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/failing_drive.hpp"
#include "support/temp_dir.hpp"

namespace hml::support {
namespace {

namespace fs = std::filesystem;
using hml::test::described;
using hml::test::FailingDrive;
using hml::test::fresh_sync_error;

// A file written and closed, then lost by the drive, where a descriptor opened afterwards may hear nothing of it:
// another program was told first (or the system dropped the file from memory with its own record of the loss,
// which a test cannot bring about without emptying every other test's cache). A watch begun before still tells.
TEST(DriveWatch, ASyncThroughTheWatchReportsWhatOthersWereToldOfFirst) {
    struct Case {
        const char* label;
        bool another_syncs_the_drive;
        bool another_syncs_the_file;
    };
    const Case cases[] = {
        {"nobody else syncs", false, false},
        {"another program syncs the drive", true, false},
        {"another program syncs the drive, then the file", true, true},
    };
    for (const Case& c : cases) {
        auto drive = FailingDrive::mount();
        if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
        const fs::path file = drive->root() / "written";
        const std::string bytes(64 << 10, 'x');

        {
            auto watch = DriveWatch::begin(drive->root() / "not" / "made" / "yet");
            ASSERT_TRUE(watch) << c.label << ": " << watch.error().message;
            hml::test::write_bytes(file, bytes);  // closed at once, as an installer's files are
            ASSERT_TRUE(drive->refuse_new_blocks()) << c.label;
            if (c.another_syncs_the_drive) {
                ASSERT_EQ(fresh_sync_error(drive->root(), true), ENOSPC) << c.label;
            }
            if (c.another_syncs_the_file) {
                ASSERT_EQ(fresh_sync_error(file, false), ENOSPC) << c.label;
            }
            drive->make_room();

            auto synced = watch->sync(drive->root());
            if (c.another_syncs_the_drive) {
                // What a later descriptor of the drive hears: nothing, as if the bytes were on the drive; one of the
                // file, only while nobody has synced the file itself.
                EXPECT_EQ(fresh_sync_error(drive->root(), true), 0) << c.label;
                if (c.another_syncs_the_file) {
                    EXPECT_EQ(fresh_sync_error(file, false), 0) << c.label;
                }
                ASSERT_FALSE(synced) << c.label;
                EXPECT_NE(synced.error().message.find("No space left on device"), std::string::npos)
                    << c.label << ": " << synced.error().message;
                EXPECT_TRUE(watch->sync(drive->root())) << c.label << ": told once";
            } else {
                EXPECT_TRUE(synced) << c.label << ": " << synced.error().message;
            }
        }
        ASSERT_TRUE(drive->remount()) << c.label;
        EXPECT_EQ(described(hml::test::read_bytes(file)),
                  described(c.another_syncs_the_drive ? std::string(bytes.size(), '\0') : bytes))
            << c.label;
    }
}

TEST(DriveWatch, AFolderThatCannotBeOpenedForAnotherReasonIsSaid) {
    test::TempDir dir;
    hml::test::write_bytes(dir / "file", "x");
    auto watch = DriveWatch::begin(dir / "file" / "below");
    ASSERT_FALSE(watch);
    EXPECT_NE(watch.error().message.find("Not a directory"), std::string::npos) << watch.error().message;
}

}  // namespace
}  // namespace hml::support
