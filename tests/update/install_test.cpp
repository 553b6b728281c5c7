// `cmake --install` puts a copy where a desktop finds it, and that copy can replace itself.
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "update/replaceable_exe.hpp"

namespace hml::update {
namespace {

namespace fs = std::filesystem;

TEST(Install, ProgramIconAndDesktopEntryInAPrefixOfOurChoice) {
    if (!fs::exists(HML_LAUNCHER_EXE) || !fs::exists(HML_BINARY_DIR "/icons/icon.png")) {
        GTEST_SKIP() << "the program is not built";
    }
    test::TempDir dir;
    const fs::path prefix = dir / "my prefix";
    auto installed = test::run_capture({HML_CMAKE_COMMAND, "--install", HML_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_TRUE(installed) << installed.error();

    const fs::path program = prefix / "lib/hm-launcher/hm-launcher";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::file_size(program), fs::file_size(HML_LAUNCHER_EXE));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    ASSERT_TRUE(fs::is_symlink(prefix / "bin/hm-launcher"));
    EXPECT_EQ(fs::read_symlink(prefix / "bin/hm-launcher"), "../lib/hm-launcher/hm-launcher");

    std::string png = test::read_bytes(prefix / "share/icons/hicolor/512x512/apps/" HML_APP_IDENTIFIER ".png");
    EXPECT_EQ(png, test::read_bytes(HML_BINARY_DIR "/icons/icon.png"));
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));

    std::string entry = test::read_bytes(prefix / "share/applications/" HML_APP_IDENTIFIER ".desktop");
    EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n"));
    EXPECT_NE(entry.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=" HML_APP_IDENTIFIER "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Hollowmere Launcher\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;

    // Started through the link on the PATH, the copy finds its real file in a folder it may write.
    const char* const env[] = {nullptr};
    EXPECT_EQ(replaceable_exe_path(prefix / "bin/hm-launcher", env), fs::canonical(program));

    // Installing again over the same prefix (as after a self-update) works and keeps the link.
    installed = test::run_capture({HML_CMAKE_COMMAND, "--install", HML_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(fs::is_symlink(prefix / "bin/hm-launcher"));
}

}  // namespace
}  // namespace hml::update
