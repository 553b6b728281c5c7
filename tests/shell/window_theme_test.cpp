// The window's dark variant follows the desktop's settings portal on a private session bus: its first answer (also
// a late one), an older portal's, and its changes while the window is open, always applied on the GTK thread; a
// burst of changes ends in the last one; neither a silent portal nor a burst holds up the window or its closing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.hpp"
#include "shell/shell.hpp"
#include "support/session_bus.hpp"
#include "support/session_bus_fixture.hpp"

namespace hml::generated {
const hml::shell::Assets& test_page_assets();
}

namespace hml::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hml::test::FakeSettingsPortal;
using hml::test::OnPrivateSessionBus;
using hml::test::PortalAnswers;
using hml::test::ScopedEnv;
using hml::test::SessionBus;

constexpr const char* prefer_dark_setting = "gtk-application-prefer-dark-theme";

bool prefer_dark() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), prefer_dark_setting, &dark, nullptr);
    return dark;
}

void set_prefer_dark(bool dark) { g_object_set(gtk_settings_get_default(), prefer_dark_setting, dark, nullptr); }

struct Poll {
    std::function<bool()> done;
    AppHandle app;
    Clock::time_point deadline;
    guint source = 0;
};

gboolean poll_once(gpointer data) {
    auto* poll = static_cast<Poll*>(data);
    const bool done = poll->done();
    if (!done && Clock::now() < poll->deadline) return G_SOURCE_CONTINUE;
    poll->app.exit(done ? 0 : 1);
    poll->source = 0;
    return G_SOURCE_REMOVE;
}

// Opens the window and asks `done` on the main thread every 20 ms; the run ends with 0 once it holds, with 1 when
// `limit` passed first.
std::expected<int, std::string> run_until(std::function<bool()> done, std::chrono::milliseconds limit = 20s) {
    Poll poll{std::move(done), {}, {}, 0};
    Builder builder;
    builder.setup([&](AppHandle& app) -> std::expected<void, std::string> {
        poll.app = app;
        poll.deadline = Clock::now() + limit;
        poll.source = g_timeout_add(20, poll_once, &poll);
        return {};
    });
    auto code = builder.run_returning(core::build_context(generated::test_page_assets()));
    if (poll.source) g_source_remove(poll.source);
    return code;
}

std::vector<std::string> settings_reads(const FakeSettingsPortal& portal) {
    std::vector<std::string> reads = portal.calls();
    std::erase_if(reads, [](const std::string& m) { return m != "ReadOne" && m != "Read"; });
    return reads;
}

class DesktopTheme : public OnPrivateSessionBus {
  protected:
    void SetUp() override {
        OnPrivateSessionBus::SetUp();
        if (HasFatalFailure()) return;
        // GTK's start looks for the accessibility bus on the session bus: this one, so none is started for it.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under xvfb-run";
    }
    void TearDown() override { set_prefer_dark(false); }
};

TEST_F(DesktopTheme, FollowsThePortalsColourSchemeAtTheStartAndWhileOpen) {
    // Each step first tells the portal of a change (when it has one), then waits for the window to show it.
    struct Step {
        std::optional<std::uint32_t> change;
        bool dark;
    };
    struct Case {
        const char* name;
        PortalAnswers answers;
        bool dark_before;
        std::vector<Step> steps;
        std::vector<std::string> reads;
    };
    const Case cases[] = {
        {"dark", {.color_scheme = 1}, false, {{{}, true}}, {"ReadOne"}},
        {"light", {.color_scheme = 2}, true, {{{}, false}}, {"ReadOne"}},
        {"an older portal, with Read only",
         {.color_scheme = 1, .knows_read_one = false},
         false,
         {{{}, true}},
         {"ReadOne", "Read"}},
        {"light, then dark, then light again",
         {.color_scheme = 2},
         true,
         {{{}, false}, {1, true}, {2, false}},
         {"ReadOne"}},
        {"no preference, then dark, then none again", {.color_scheme = 0}, false, {{1, true}, {0, false}}, {"ReadOne"}},
        {"dark, answered after the reader's wait of 5 s",
         {.color_scheme = 1, .answer_delay = 5500ms},
         false,
         {{{}, true}},
         {"ReadOne"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto portal = FakeSettingsPortal::start(*bus_, c.answers);
        ASSERT_TRUE(portal) << portal.error();
        set_prefer_dark(c.dark_before);
        std::size_t step = 0;
        bool told = false;
        auto code = run_until([&] {
            if (!told && c.steps[step].change) (*portal)->change(*c.steps[step].change);
            told = true;
            if (prefer_dark() != c.steps[step].dark) return false;
            told = false;
            return ++step == c.steps.size();
        });
        ASSERT_TRUE(code) << code.error();
        EXPECT_EQ(*code, 0) << "the window's prefer-dark setting stayed " << prefer_dark() << " at step " << step;
        EXPECT_EQ(settings_reads(**portal), c.reads);
        set_prefer_dark(false);
    }
}

TEST_F(DesktopTheme, ASilentPortalLeavesTheDefaultAndHoldsUpNeitherTheWindowNorItsClosing) {
    auto portal = FakeSettingsPortal::start(*bus_, {.color_scheme = std::nullopt});
    ASSERT_TRUE(portal) << portal.error();
    set_prefer_dark(false);
    Clock::time_point closing;
    // The window is open; it closes while the portal still holds the question.
    auto code = run_until([&] {
        closing = Clock::now();
        return !settings_reads(**portal).empty();
    });
    const auto closed = Clock::now();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << "the portal was never asked";
    EXPECT_FALSE(prefer_dark());
    EXPECT_EQ(settings_reads(**portal), std::vector<std::string>{"ReadOne"});
    // Well under the question's own time-out: the window's closing does not wait for the answer.
    EXPECT_LT(closed - closing, 3s) << "closing took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(closed - closing).count()
                                    << " ms";
}

// Every change of the setting, and the thread it was made on.
class SettingChanges {
  public:
    SettingChanges() {
        handler_ = g_signal_connect(
            gtk_settings_get_default(), (std::string("notify::") + prefer_dark_setting).c_str(),
            G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { static_cast<SettingChanges*>(self)->record(); }),
            this);
    }
    ~SettingChanges() { g_signal_handler_disconnect(gtk_settings_get_default(), handler_); }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }
    std::size_t off(std::thread::id gtk_thread) const {
        std::lock_guard lock(mutex_);
        return std::ranges::count_if(threads_, [&](std::thread::id id) { return id != gtk_thread; });
    }

  private:
    void record() {
        std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
    }
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
    gulong handler_ = 0;
};

TEST_F(DesktopTheme, ThePreferenceIsAppliedOnTheGtkThreadInEveryStart) {
    // A portal that answers at once, so the answer may come while the window is still being built.
    auto portal = FakeSettingsPortal::start(*bus_, {.color_scheme = 1});
    ASSERT_TRUE(portal) << portal.error();
    const std::thread::id gtk_thread = std::this_thread::get_id();
    constexpr int starts = 10;
    SettingChanges changes;
    for (int start = 0; start < starts; ++start) {
        set_prefer_dark(false);
        auto code = run_until([] { return prefer_dark(); });
        ASSERT_TRUE(code) << code.error();
        ASSERT_EQ(*code, 0) << "start " << start << ": the preference was never applied";
    }
    EXPECT_EQ(changes.off(gtk_thread), 0u) << "of " << changes.count() << " changes of the setting";
}

TEST_F(DesktopTheme, ABurstOfChangesEndsInTheLastAndLetsTheWindowCloseAtOnce) {
    auto portal = FakeSettingsPortal::start(*bus_, {.color_scheme = 2});
    ASSERT_TRUE(portal) << portal.error();
    set_prefer_dark(true);
    // Light and dark in turn, each one a new look for the window, the last one dark.
    constexpr std::size_t burst = 20000;
    SettingChanges changes;
    enum { first_answer, burst_told, restarted } stage = first_answer;
    std::expected<std::unique_ptr<FakeSettingsPortal>, std::string> silent;
    Clock::time_point closing;
    auto code = run_until([&] {
        closing = Clock::now();
        switch (stage) {
            case first_answer:
                if (prefer_dark()) return false;  // the first answer, light, first
                for (std::size_t i = 1; i <= burst; ++i) (*portal)->change(i % 2 == 0 ? 1 : 2);
                stage = burst_told;
                return false;
            case burst_told:
                if ((*portal)->changes_sent() != burst) return false;
                // A portal that starts anew and never answers: once it is asked, the reader has heard the whole
                // burst, which came before.
                portal->reset();
                silent = FakeSettingsPortal::start(*bus_, {.color_scheme = std::nullopt});
                stage = restarted;
                return false;
            case restarted:
                return silent && !(*silent)->calls().empty() && prefer_dark();
        }
        return false;
    });
    const auto closed = Clock::now();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 0) << "the burst was not taken to its end; the setting changed " << changes.count() << " times";
    EXPECT_TRUE(prefer_dark());
    // Far fewer looks applied than changes told: only the latest matters.
    EXPECT_LT(changes.count(), burst / 10);
    EXPECT_LT(closed - closing, 3s) << "closing took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(closed - closing).count()
                                    << " ms";
}

}  // namespace
}  // namespace hml::shell
