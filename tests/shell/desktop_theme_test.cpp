// The colour scheme as the watch's own thread hears it from the settings portal: a change the portal told of
// before its answer to the read is older than that answer, and is not taken for a newer one.
#include "shell/desktop_theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/session_bus.hpp"

namespace hml::shell {
namespace {

using namespace std::chrono_literals;

TEST(ColorSchemeWatch, AChangeTheAnswerHasOvertakenIsNotTakenForANewerOne) {
    auto bus = hml::test::SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    hml::test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", (*bus)->address());
    // Light, then dark, and the read's answer (dark) sent after the signal of the change to light.
    auto portal = hml::test::FakeSettingsPortal::start(**bus, {.color_scheme = 1, .change_before_answer = 2});
    ASSERT_TRUE(portal) << portal.error();

    std::mutex mutex;
    std::vector<ColorScheme> heard;
    auto last = [&] {
        std::lock_guard lock(mutex);
        return heard.empty() ? std::optional<ColorScheme>() : heard.back();
    };
    {
        ColorSchemeWatch watch([&](ColorScheme scheme) {
            std::lock_guard lock(mutex);
            heard.push_back(scheme);
        });
        ASSERT_TRUE(hml::test::wait_until([&] { return last().has_value(); }, 10s, 10ms));
        // A change after the answer: heard after everything before it.
        (*portal)->change(0);
        EXPECT_TRUE(hml::test::wait_until([&] { return last() == ColorScheme::no_preference; }, 10s, 10ms));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector{ColorScheme::prefer_dark, ColorScheme::no_preference}));
}

}  // namespace
}  // namespace hml::shell
