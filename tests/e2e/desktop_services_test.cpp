// The window comes up however the desktop's services behave: a settings portal on the session bus that never
// answers delays nothing, and neither a bus that never takes the connection nor one flooded with changes keeps the
// window from closing.
#include <gtest/gtest.h>

#include <chrono>

#include "support/launcher_run.hpp"
#include "support/session_bus.hpp"
#include "support/silent_bus.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// How long the launcher took to map its window with `bus` as its session bus; nothing when it did not within
// `limit`. With a `portal`, the launcher is left running until it has asked it.
std::optional<milliseconds> time_to_window(const SessionBus& bus, milliseconds limit,
                                           const FakeSettingsPortal* portal = nullptr) {
    TempDir home;
    const auto started = std::chrono::steady_clock::now();
    auto launcher = start_launcher_in(home, {.exe = {}, .env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}});
    EXPECT_TRUE(launcher) << launcher.error();
    if (!launcher) return std::nullopt;
    auto window = wait_for_launcher_window(*launcher, limit);
    const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_TRUE(window) << "no window within " << took.count() << " ms; stderr:\n" << launcher->stderr_text();
    if (window && portal) wait_until([&] { return !portal->calls().empty(); }, 10s);
    launcher->stop(10s);
    if (!window) return std::nullopt;
    return took;
}

TEST(DesktopServices, ASilentSettingsPortalDelaysNotTheWindow) {
    auto bus = SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    // Far less than a call's 25 s time-out: only a start that waits on the portal goes past it.
    const milliseconds limit = 20s;
    const auto without_portal = time_to_window(**bus, limit);
    ASSERT_TRUE(without_portal);

    auto portal = FakeSettingsPortal::start(**bus, {.color_scheme = std::nullopt});
    ASSERT_TRUE(portal) << portal.error();
    const auto with_silent_portal = time_to_window(**bus, limit, portal->get());
    ASSERT_TRUE(with_silent_portal);
    // Generous: the same start as without a portal, give or take a busy machine.
    EXPECT_LE(*with_silent_portal, *without_portal + 5s)
        << "without a portal " << without_portal->count() << " ms, with a silent one " << with_silent_portal->count()
        << " ms";
    EXPECT_FALSE((*portal)->calls().empty()) << "the portal was never asked";
}

TEST(DesktopServices, AFloodOfColourSchemeChangesLetsTheWindowCloseAtOnce) {
    auto bus = SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    auto portal = FakeSettingsPortal::start(**bus, {.color_scheme = 2});
    ASSERT_TRUE(portal) << portal.error();
    TempDir home;
    auto launcher = start_launcher_in(home, {.exe = {}, .env = {{"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()}}});
    ASSERT_TRUE(launcher) << launcher.error();
    auto window = wait_for_launcher_window(*launcher, 20s);
    ASSERT_TRUE(window) << launcher->stderr_text();
    ASSERT_TRUE(wait_until([&] { return !(*portal)->calls().empty(); }, 10s));

    // Light and dark in turn, each a new look for the window: applied one by one, they would take minutes.
    constexpr std::size_t burst = 20000;
    for (std::size_t i = 1; i <= burst; ++i) (*portal)->change(i % 2 == 0 ? 1 : 2);
    ASSERT_TRUE(wait_until([&] { return (*portal)->changes_sent() == burst; }, 20s));
    ASSERT_TRUE(close_window(window->id));
    const auto status = launcher->wait_for(30s);
    ASSERT_TRUE(status) << "closing the window did not end the process";
    EXPECT_EQ(*status, 0) << launcher->stderr_text();
}

TEST(DesktopServices, ABusThatNeverAcceptsLetsTheWindowCloseAtOnce) {
    auto bus = SilentBus::start(BusSilence::never_accepts);
    ASSERT_TRUE(bus) << bus.error();
    TempDir home;
    // Without the accessibility bridge, whose start inside GTK's own would wait on this bus before any window came.
    auto launcher = start_launcher_in(
        home, {.exe = {}, .env = {{"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()}, {"NO_AT_BRIDGE", "1"}}});
    ASSERT_TRUE(launcher) << launcher.error();
    auto window = wait_for_launcher_window(*launcher, 20s);
    ASSERT_TRUE(window) << launcher->stderr_text();
    ASSERT_TRUE(wait_until([&] { return new_thread_in_connect(launcher->pid(), {}); }, 10s))
        << "the colour scheme's watch never tried the bus";
    ASSERT_TRUE(close_window(window->id));
    // Generous for a busy machine: a close that waits on the bus waits for as long as the bus stays as it is.
    const auto status = launcher->wait_for(10s);
    ASSERT_TRUE(status) << "closing the window did not end the process";
    EXPECT_EQ(*status, 0) << launcher->stderr_text();
}

}  // namespace
}  // namespace hml::test
