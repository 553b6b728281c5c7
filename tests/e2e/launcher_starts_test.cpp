// The real program under the test's X server: it opens its window "Hollowmere" and keeps running until stopped;
// a second start is a second process with a second window; closing the window ends the process with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

ChildProcess start_launcher(const TempDir& home, const LauncherStart& how = {}) {
    auto launcher = start_launcher_in(home, how);
    EXPECT_TRUE(launcher) << launcher.error();
    if (!launcher) std::abort();
    return std::move(*launcher);
}

TEST(LauncherStarts, OpensItsWindowAndKeepsRunningUntilStopped) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    TempDir home;
    // Relative XDG folders, which the launcher ignores, and so must the web engine's own storage: started in
    // `home`, it keeps its files under the home directory's folders instead.
    ChildProcess launcher =
        start_launcher(home, {.exe = {}, .env = {{"XDG_DATA_HOME", "rel-data"}, {"XDG_CACHE_HOME", "rel-cache"}}});
    auto window = wait_for_launcher_window(launcher);
    ASSERT_TRUE(window) << "no mapped window \"Hollowmere\"; stderr:\n" << launcher.stderr_text();
    EXPECT_EQ(window->width, 1060);
    EXPECT_EQ(window->height, 680);

    // Still running a while later; nothing but our signal ends it.
    EXPECT_FALSE(launcher.wait_for(2s).has_value()) << launcher.stderr_text();
    auto shot = take_screenshot(std::filesystem::path(HML_BINARY_DIR) / "e2e-launcher-starts.png");
    EXPECT_TRUE(shot) << shot.error();
    EXPECT_TRUE(std::filesystem::is_directory(home / ".cache/hm-launcher/WebKitCache"));
    EXPECT_FALSE(std::filesystem::exists(home / "rel-data/hm-launcher"));
    EXPECT_FALSE(std::filesystem::exists(home / "rel-cache/hm-launcher"));
    EXPECT_EQ(launcher.stop(10s), 128 + SIGTERM);
    // Nothing started on its behalf outlives it: no web engine process, no session bus launched for it.
    const std::string its_own = "HML_DATA_DIR=" + (home / "launcher").string();
    EXPECT_TRUE(wait_until([&] { return processes_with_environment(its_own).empty(); }, 10s))
        << processes_with_environment(its_own).size() << " still running";
}

TEST(LauncherStarts, SecondStartIsItsOwnProcessAndClosingTheWindowEndsWithZero) {
    TempDir home;
    ChildProcess first = start_launcher(home);
    auto first_window = wait_for_launcher_window(first);
    ASSERT_TRUE(first_window) << first.stderr_text();
    ChildProcess second = start_launcher(home);
    auto second_window = wait_for_launcher_window(second);
    ASSERT_TRUE(second_window) << "a second start must open a second window; stderr:\n" << second.stderr_text();
    EXPECT_NE(first_window->id, second_window->id);

    ASSERT_TRUE(close_window(first_window->id));
    auto status = first.wait_for(30s);
    ASSERT_TRUE(status) << "closing the window did not end the process";
    EXPECT_EQ(*status, 0) << first.stderr_text();
    EXPECT_TRUE(second.running()) << second.stderr_text();

    ASSERT_TRUE(close_window(second_window->id));
    EXPECT_EQ(second.wait_for(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace hml::test
