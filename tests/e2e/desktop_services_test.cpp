// The window comes up however the desktop's services behave: a settings portal on the session bus that never
// answers delays nothing.
#include <gtest/gtest.h>

#include <chrono>

#include "support/launcher_run.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

TEST(DesktopServices, ASilentSettingsPortalDelaysNotTheWindow) {
    auto bus = SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    auto portal = FakeSettingsPortal::start(**bus, {.color_scheme = std::nullopt});
    ASSERT_TRUE(portal) << portal.error();
    TempDir home;
    const auto started = std::chrono::steady_clock::now();
    auto launcher = start_launcher_in(home, {.exe = {}, .env = {{"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()}}});
    ASSERT_TRUE(launcher) << launcher.error();
    // Far more than a start takes without any bus (a few seconds here), far less than a call's 25 s time-out.
    auto window = wait_for_launcher_window(*launcher, 10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_TRUE(window) << "no window within " << took.count() << " ms; stderr:\n" << launcher->stderr_text();
    launcher->stop(10s);
}

}  // namespace
}  // namespace hml::test
