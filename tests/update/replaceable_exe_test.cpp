/*
 * Checks when replaceable_exe_path gives the path of a program an update may overwrite, and when
 * it gives nothing. Most tests put a launcher in a temporary folder, call the function with that
 * path and a hand-made environment, then inspect both the result and the folder. The folder
 * matters because a file named after the program plus ".probe" must not remain there, and
 * something already at that name can change the answer.
 */
#include "update/replaceable_exe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace hml::update {
namespace {

namespace fs = std::filesystem;

// The second entry only begins like the marker: the variable's name must match up to the "=", so
// this list counts as having no HML_UPDATED.
const char* const no_variables[] = {"PATH=/usr/bin", "HML_UPDATEDX=1", nullptr};

TEST(ReplaceableExe, WritableFolderGivesTheCanonicalPathAndLeavesNoProbe) {
    test::TempDir dir;
    test::write_bytes(dir / "launcher", "program");
    fs::create_directory(dir / "sub");
    // The detour through "sub/.." makes the test fail if the argument came back unchanged, since
    // paths compare by their text.
    auto exe = replaceable_exe_path(dir / "sub" / ".." / "launcher", no_variables);
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, fs::canonical(dir / "launcher"));
    EXPECT_FALSE(fs::exists(dir / "launcher.probe"));
    EXPECT_EQ(test::read_bytes(dir / "launcher"), "program");
}

TEST(ReplaceableExe, ALinkedProgramGivesItsRealPath) {
    test::TempDir dir;
    test::write_bytes(dir / "real" / "launcher", "program");
    fs::create_directory(dir / "bin");
    fs::create_symlink(dir / "real" / "launcher", dir / "bin" / "hm");
    auto exe = replaceable_exe_path(dir / "bin" / "hm", no_variables);
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, fs::canonical(dir / "real" / "launcher"));
    EXPECT_FALSE(fs::exists(dir / "real" / "launcher.probe"));
    EXPECT_FALSE(fs::exists(dir / "bin" / "hm.probe"));
}

TEST(ReplaceableExe, StartedByAnUpdateNeverReplacesItself) {
    test::TempDir dir;
    test::write_bytes(dir / "launcher", "program");
    // The empty value shows that the variable's presence decides, not what it holds.
    for (const char* entry : {"HML_UPDATED=", "HML_UPDATED=0.2.4"}) {
        const char* const env[] = {"A=1", entry, nullptr};
        EXPECT_FALSE(replaceable_exe_path(dir / "launcher", env)) << entry;
    }
    EXPECT_TRUE(replaceable_exe_path(dir / "launcher", nullptr));  // no environment at all
}

TEST(ReplaceableExe, AFolderThatTakesNoFilesGivesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    test::TempDir dir;
    test::write_bytes(dir / "ro" / "launcher", "program");
    // Without write permission the launcher can still be reached and read; only creating a file
    // beside it fails.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(replaceable_exe_path(dir / "ro" / "launcher", no_variables));
    // Removing the launcher needs write permission on its folder, so this has to come before the
    // temporary folder is cleared.
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST(ReplaceableExe, AMissingProgramGivesNothing) {
    test::TempDir dir;
    EXPECT_FALSE(replaceable_exe_path(dir / "gone", no_variables));
}

TEST(ReplaceableExe, ALinkPlantedAtTheProbeIsLeftAloneAndItsTargetUntouched) {
    test::TempDir dir;
    test::write_bytes(dir / "launcher", "program");
    test::write_bytes(dir / "precious", "keep");
    fs::create_symlink(dir / "precious", dir / "launcher.probe");
    EXPECT_FALSE(replaceable_exe_path(dir / "launcher", no_variables));
    EXPECT_TRUE(fs::is_symlink(dir / "launcher.probe"));
    EXPECT_EQ(test::read_bytes(dir / "precious"), "keep");

    fs::remove(dir / "launcher.probe");
    fs::create_symlink(dir / "not-there", dir / "launcher.probe");  // dangling: nothing may be created through it
    EXPECT_FALSE(replaceable_exe_path(dir / "launcher", no_variables));
    // is_symlink looks at the link itself; exists would follow it and answer false for a dangling
    // one.
    EXPECT_TRUE(fs::is_symlink(dir / "launcher.probe"));
    EXPECT_FALSE(fs::exists(dir / "not-there"));
}

TEST(ReplaceableExe, AProbeLeftByAnEarlierRunIsReplacedAndRemoved) {
    test::TempDir dir;
    test::write_bytes(dir / "launcher", "program");
    test::write_bytes(dir / "launcher.probe", "");
    EXPECT_TRUE(replaceable_exe_path(dir / "launcher", no_variables));
    EXPECT_FALSE(fs::exists(dir / "launcher.probe"));
}

TEST(ReplaceableExe, NixStoreByWholeComponents) {
    EXPECT_TRUE(is_under_nix_store("/nix/store"));
    EXPECT_TRUE(is_under_nix_store("/nix/store/abc-launcher/bin/hm-launcher"));
    EXPECT_FALSE(is_under_nix_store("/nix/storage/hm-launcher"));
    // This path begins with the very text "/nix/store", so a plain prefix comparison would wrongly
    // accept it.
    EXPECT_FALSE(is_under_nix_store("/nix/store-x/hm-launcher"));
    EXPECT_FALSE(is_under_nix_store("/nix"));
    EXPECT_FALSE(is_under_nix_store("/opt/nix/store/hm-launcher"));
}

TEST(ReplaceableExe, TheRunningTestProgramIsFound) {
    // An inherited HML_UPDATED would make an empty result correct, so nothing could be asserted.
    if (::getenv("HML_UPDATED")) GTEST_SKIP();
    auto exe = replaceable_exe_path();
    if (::access(fs::canonical("/proc/self/exe").parent_path().c_str(), W_OK) != 0) GTEST_SKIP();
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, fs::canonical("/proc/self/exe"));
}

}  // namespace
}  // namespace hml::update
