// The name the desktop knows the window by: the window's WM class (and app id) and the installed desktop entry and
// icon are one fixed name, whatever the program file is called; the web engine's folders keep the file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/child_process.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> entry_keys(const std::filesystem::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(read_bytes(file));
    for (std::string line; std::getline(lines, line);) {
        if (auto eq = line.find('='); eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(DesktopIdentity, ARenamedCopysWindowCarriesTheInstalledEntrysNameAndKeepsItsOwnStorage) {
    TempDir prefix;
    auto installed =
        run_capture({HML_CMAKE_COMMAND, "--install", HML_BINARY_DIR, "--prefix", prefix.path().string()}, 120s);
    ASSERT_TRUE(installed) << installed.error();
    std::filesystem::path entry_file;
    for (const auto& file : std::filesystem::directory_iterator(prefix / "share/applications")) entry_file = file;
    ASSERT_FALSE(entry_file.empty()) << "no desktop entry installed";
    const std::string name = entry_file.stem().string();
    EXPECT_EQ(entry_file.extension(), ".desktop");
    auto entry = entry_keys(entry_file);
    EXPECT_EQ(entry["Icon"], name);
    EXPECT_EQ(entry["StartupWMClass"], name);
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "share/icons/hicolor/512x512/apps" / (name + ".png")));

    TempDir home;
    const std::filesystem::path copy = home / "renamed-launcher";
    std::filesystem::copy_file(HML_LAUNCHER_EXE, copy);
    auto launcher = start_launcher_in(home, {.exe = copy});
    ASSERT_TRUE(launcher) << launcher.error();
    auto window = wait_for_launcher_window(*launcher);
    ASSERT_TRUE(window) << "no mapped window; stderr:\n" << launcher->stderr_text();
    auto names = wm_class(window->id);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->first, name);
    EXPECT_EQ(names->second, name);

    // The engine's folders stay named by the program's file, where a renamed copy always kept its own.
    EXPECT_TRUE(
        wait_until([&] { return std::filesystem::is_directory(home / "cache/renamed-launcher/WebKitCache"); }, 10s));
    EXPECT_FALSE(std::filesystem::exists(home / "cache" / name));
    EXPECT_FALSE(std::filesystem::exists(home / "data" / name));
    launcher->stop(10s);
}

}  // namespace
}  // namespace hml::test
