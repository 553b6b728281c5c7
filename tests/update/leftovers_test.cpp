/*
 * Runs the start-up cleanup on temporary folders filled with small files, then looks at which
 * names remain. It covers what is removed, what stays, and how a lock on the folder postpones the
 * removal.
 */
#include "update/leftovers.hpp"

#include <gtest/gtest.h>

#include "support/dir_lock.hpp"
#include "support/temp_dir.hpp"

namespace hml::update {
namespace {

TEST(UpdateLeftovers, RemovesTheOldProgramAndLoaderOnly) {
    test::TempDir dir;
    for (const char* name : {"hm-launcher", "hm-launcher.old", "WebView2Loader.dll.old", "other.old", "hm-launcher.new",
                             "hm-launcher.new.part"}) {
        test::write_bytes(dir / name, "x");
    }
    clean_update_leftovers_at(dir / "hm-launcher");
    for (const char* gone : {"hm-launcher.old", "WebView2Loader.dll.old"})
        EXPECT_FALSE(std::filesystem::exists(dir / gone));
    // A .new file can be a finished download waiting for the next update attempt, and other.old
    // belongs to some other program, so the cleanup must match exact names rather than endings.
    for (const char* kept : {"hm-launcher", "other.old", "hm-launcher.new", "hm-launcher.new.part"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
    }
    clean_update_leftovers_at(dir / "hm-launcher");  // nothing left to remove: silent
    // A bare file name has an empty parent path, which must be tolerated too.
    clean_update_leftovers_at("hm-launcher-without-folder");
    clean_update_leftovers();  // the test program itself has no leftovers
}

TEST(UpdateLeftovers, AStartDuringAnotherCopysUpdateKeepsTheOldProgram) {
    test::TempDir dir;
    test::write_bytes(dir / "hm-launcher", "new program");
    test::write_bytes(dir / "hm-launcher.old", "old program");
    auto update = support::try_lock_dir(dir.path());  // that update still watches its new program
    ASSERT_TRUE(update && *update);
    clean_update_leftovers_at(dir / "hm-launcher");
    EXPECT_TRUE(std::filesystem::exists(dir / "hm-launcher.old"));

    (*update)->release();
    // With the lock free the same call removes the file, which shows that the lock alone held it
    // back.
    clean_update_leftovers_at(dir / "hm-launcher");
    EXPECT_FALSE(std::filesystem::exists(dir / "hm-launcher.old"));
}

}  // namespace
}  // namespace hml::update
