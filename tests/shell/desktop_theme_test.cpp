// The colour scheme as the watch's own thread hears it from the settings portal: a change the portal told of
// before its answer to the read is older than that answer, and is not taken for a newer one; an answer that comes
// after the wait is still taken unless a change was taken first; a portal that starts anew is asked again; and a bus
// that never answers keeps nobody waiting for the watch to end.
#include "shell/desktop_theme.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/session_bus.hpp"
#include "support/session_bus_fixture.hpp"
#include "support/silent_bus.hpp"

namespace hml::shell {
void PrintTo(ColorScheme scheme, std::ostream* out) {
    const char* names[] = {"no_preference", "prefer_dark", "prefer_light"};
    *out << names[static_cast<int>(scheme) % 3];
}
}  // namespace hml::shell

namespace hml::test {
namespace {

using namespace std::chrono_literals;
using shell::ColorScheme;

// What a watch has told, in order.
class Heard {
  public:
    std::function<void(ColorScheme)> sink() {
        return [this](ColorScheme scheme) {
            std::lock_guard lock(mutex_);
            heard_.push_back(scheme);
        };
    }
    std::vector<ColorScheme> all() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    bool last_is(ColorScheme scheme) const {
        std::lock_guard lock(mutex_);
        return !heard_.empty() && heard_.back() == scheme;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<ColorScheme> heard_;
};

class ColorSchemeWatch : public OnPrivateSessionBus {};

TEST_F(ColorSchemeWatch, AChangeTheAnswerHasOvertakenIsNotTakenForANewerOne) {
    // Light, then dark, and the read's answer (dark) sent after the signal of the change to light.
    auto portal = FakeSettingsPortal::start(*bus_, {.color_scheme = 1, .change_before_answer = 2});
    ASSERT_TRUE(portal) << portal.error();
    Heard heard;
    {
        shell::ColorSchemeWatch watch(heard.sink());
        ASSERT_TRUE(wait_until([&] { return !heard.all().empty(); }, 10s, 10ms));
        // A change after the answer: heard after everything before it.
        (*portal)->change(0);
        EXPECT_TRUE(wait_until([&] { return heard.last_is(ColorScheme::no_preference); }, 10s, 10ms));
    }
    EXPECT_EQ(heard.all(), (std::vector{ColorScheme::prefer_dark, ColorScheme::no_preference}));
}

TEST_F(ColorSchemeWatch, AnAnswerAfterTheWaitIsTakenUnlessAChangeCameFirst) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> change_while_waiting;
        std::vector<ColorScheme> heard;
    };
    const Case cases[] = {
        {"nothing else heard", std::nullopt, {ColorScheme::prefer_dark, ColorScheme::no_preference}},
        {"a change to light heard first", 2, {ColorScheme::prefer_light, ColorScheme::no_preference}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dark when asked, answered well after the watch's wait.
        auto portal = FakeSettingsPortal::start(*bus_, {.color_scheme = 1, .answer_delay = 1500ms});
        ASSERT_TRUE(portal) << portal.error();
        Heard heard;
        {
            shell::ColorSchemeWatch watch(heard.sink(), 500ms);
            ASSERT_TRUE(wait_until([&] { return !(*portal)->calls().empty(); }, 10s, 10ms));
            if (c.change_while_waiting) (*portal)->change(*c.change_while_waiting);
            ASSERT_TRUE(wait_until([&] { return (*portal)->answers_sent() == 1; }, 20s, 10ms));
            // Told after the answer, so heard after whatever the answer did.
            (*portal)->change(0);
            EXPECT_TRUE(wait_until([&] { return heard.last_is(ColorScheme::no_preference); }, 10s, 10ms));
        }
        EXPECT_EQ(heard.all(), c.heard);
    }
}

TEST_F(ColorSchemeWatch, APortalThatStartsAnewIsAskedAgain) {
    Heard heard;
    auto first = FakeSettingsPortal::start(*bus_, {.color_scheme = 1});
    ASSERT_TRUE(first) << first.error();
    shell::ColorSchemeWatch watch(heard.sink());
    ASSERT_TRUE(wait_until([&] { return heard.last_is(ColorScheme::prefer_dark); }, 10s, 10ms));
    // The desktop's portal restarts, light now, and tells of no change: only asking finds it.
    first->reset();
    auto second = FakeSettingsPortal::start(*bus_, {.color_scheme = 2});
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(wait_until([&] { return heard.last_is(ColorScheme::prefer_light); }, 10s, 10ms));
    EXPECT_EQ(heard.all(), (std::vector{ColorScheme::prefer_dark, ColorScheme::prefer_light}));
    EXPECT_EQ((*second)->calls(), std::vector<std::string>{"ReadOne"});
}

TEST(ColorSchemeWatchOnASilentBus, EndsWhileTheBusStaysSilent) {
    struct Case {
        const char* name;
        BusSilence silence;
    };
    const Case cases[] = {{"never accepts", BusSilence::never_accepts}, {"never speaks", BusSilence::never_speaks}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bus = SilentBus::start(c.silence);
        ASSERT_TRUE(bus) << bus.error();
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", (*bus)->address());
        const auto before = threads_of(::getpid());
        Heard heard;
        std::optional<shell::ColorSchemeWatch> watch(std::in_place, heard.sink());
        ASSERT_TRUE(wait_until(
            [&] {
                return c.silence == BusSilence::never_accepts ? new_thread_in_connect(::getpid(), before)
                                                              : (*bus)->accepted() > 0;
            },
            10s, 10ms))
            << "the watch never tried the bus";

        // Should the watch wait for the bus, the bus goes away after a while, so the test ends either way.
        std::atomic<bool> watch_ended = false;
        std::atomic<bool> bus_gone = false;
        std::thread guard([&] {
            if (!wait_until([&] { return watch_ended.load(); }, 10s, 10ms)) {
                bus_gone = true;
                bus->reset();
            }
        });
        watch.reset();
        watch_ended = true;
        guard.join();
        EXPECT_FALSE(bus_gone) << "the watch ended only once the bus went away";
        EXPECT_TRUE(heard.all().empty());
    }
}

}  // namespace
}  // namespace hml::test
