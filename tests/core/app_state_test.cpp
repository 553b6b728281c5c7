/*
 * Checks the launcher's shared state: how it is built from a data folder, and how settings,
 * session and stop channel behave afterwards. Most tests build a state over a temp folder with
 * state_in, change it in memory or on disk, and compare what the free functions return with what
 * is left in the folder. The session lives both in the state and in session.json, so clearing is
 * checked in both places. The stop channel tests follow a sender through firing, dropping and
 * replacement, as the receiver sees it. The last test pins the timeouts of the two HTTP client
 * roles.
 */
#include "core/app_state.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "backend/build_api_client.hpp"
#include "core/settings_file.hpp"
#include "install/download/client.hpp"
#include "support/descriptors_used_up.hpp"
#include "support/library_text.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

using test::TempDir;

support::HttpClient client() { return support::HttpClient::create({.user_agent = "test"}).value(); }

// One plain client configuration serves both client roles, as these tests send no requests.
std::shared_ptr<AppState> state_in(const std::filesystem::path& dir) {
    return new_app_state_in(dir, client(), client());
}

TEST(AppState, FreshDataDirectoryGivesDefaultsNoSessionAndCreatesNothing) {
    TempDir dir;
    auto state = state_in(dir / "fresh");
    EXPECT_EQ(settings_snapshot(*state), normalize_settings(default_settings()));
    EXPECT_FALSE(state->session.get());
    EXPECT_FALSE(state->busy->load());
    EXPECT_FALSE(state->pending_google_token.get());
    EXPECT_FALSE(state->game_stop.with([](const auto& stop) { return stop.has_value(); }));
    // Building the state only reads: a missing folder gives the defaults and stays missing.
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh"));
}

TEST(AppState, LoadsTheSessionOfTheConfiguredAddressOnly) {
    TempDir dir;
    Settings s = normalize_settings(default_settings());
    s.backend_url = "http://localhost:9";
    ASSERT_TRUE(write_settings_file(s, dir.path()));
    // The expiry lies ten minutes ahead, so the session's age cannot decide the outcome. The file
    // saved next differs only in its port, 10 against the configured 9, which alone makes the
    // token unavailable.
    ASSERT_TRUE(save_session(Session{"tok", unix_now() + 600, "Alex", "http://localhost:9"}, dir.path()));
    EXPECT_EQ(session_token(*state_in(dir.path())).value(), "tok");

    ASSERT_TRUE(save_session(Session{"tok", unix_now() + 600, "Alex", "http://localhost:10"}, dir.path()));
    EXPECT_FALSE(session_token(*state_in(dir.path())));
}

TEST(AppState, ApiContextDropsEveryTrailingSlash) {
    TempDir dir;
    auto state = state_in(dir.path());
    for (auto [url, base] : std::initializer_list<std::pair<const char*, const char*>>{
             {"http://h//", "http://h"}, {"http://h", "http://h"}, {"/", ""}, {"http://h/a/", "http://h/a"}}) {
        state->settings.with([&](Settings& s) { s.backend_url = url; });
        ApiContext ctx = api_context(*state);
        EXPECT_EQ(ctx.base_url, base) << url;
        EXPECT_TRUE(ctx.client);
    }
    EXPECT_EQ(settings_snapshot(*state).backend_url, "http://h/a/");  // the snapshot keeps them
}

TEST(AppState, SessionTokenWithoutSessionIsTheBackendsUnauthorized) {
    TempDir dir;
    auto state = state_in(dir.path());
    auto token = session_token(*state);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), (Error{"unauthorized", "", true}));
}

TEST(AppState, ClearSessionIfUnauthorized) {
    TempDir dir;
    auto state = state_in(dir.path());
    // Puts the session in memory and on disk, since clearing must remove both. It runs before each
    // row because an earlier row may have cleared them.
    auto sign_in = [&] {
        Session s{"tok", unix_now() + 600, "n", "b"};
        ASSERT_TRUE(save_session(s, dir.path()));
        state->session.set(s);
    };
    struct Row {
        Result<int> result;
        bool clears;
    };
    // Clearing needs the exact lower-case code together with the true flag; either alone leaves
    // the session. The message plays no part: "expired" here and the empty one of session_token
    // below both clear.
    for (auto& r : {Row{5, false}, Row{std::unexpected(Error{"unauthorized", "", false}), false},
                    Row{std::unexpected(Error{"Unauthorized", "", true}), false},
                    Row{std::unexpected(Error{"network", "x", false}), false},
                    Row{std::unexpected(Error{"unauthorized", "expired", true}), true}}) {
        sign_in();
        auto out = clear_session_if_unauthorized(*state, r.result);
        // The result is handed back unchanged whether or not the session was cleared, so callers
        // can wrap a call in this function.
        EXPECT_EQ(out, r.result);
        EXPECT_EQ(!state->session.get().has_value(), r.clears);
        EXPECT_EQ(!std::filesystem::exists(dir / "session.json"), r.clears);
    }
    // the locally made "unauthorized" qualifies too
    sign_in();
    // Only the memory copy goes, so session_token makes its own error while the file still exists;
    // clearing must remove that file even with no session held.
    state->session.set(std::nullopt);
    (void)clear_session_if_unauthorized(*state, session_token(*state));
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));
}

TEST(AppState, ClearSessionWithNothingHeldIsSilent) {
    TempDir dir;
    auto state = state_in(dir.path());
    clear_session(*state);
    EXPECT_FALSE(state->session.get());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(AppState, CurrentInstanceDir) {
    TempDir dir;
    auto state = state_in(dir.path());
    struct Row {
        const char* game_dir;
        const char* pack;
        std::filesystem::path out;
    };
    // An empty game_dir means "game" in the data folder. An empty pack or "default" uses the game
    // folder itself, and another name adds instances/<pack>: "/g" with "vanilla" gives
    // /g/instances/vanilla.
    for (const auto& r :
         {Row{"", "", dir / "game"}, Row{"", "default", dir / "game"},
          Row{"", "vanilla", dir / "game/instances/vanilla"}, Row{"/g", "vanilla", "/g/instances/vanilla"},
          // a relative gameDir is taken against the launcher's working folder
          Row{"rel/g", "", std::filesystem::current_path() / "rel/g"}}) {
        state->settings.with([&](Settings& s) {
            s.game_dir = r.game_dir;
            s.pack = r.pack;
        });
        EXPECT_EQ(current_instance_dir(*state), r.out);
    }
}

TEST(AppState, StopChannelFiresOrClosesOnce) {
    auto [sender, receiver] = make_stop_channel().value();
    EXPECT_EQ(receiver.signal(), StopSignal::pending);
    EXPECT_EQ(receiver.wait(std::chrono::milliseconds(10)), StopSignal::pending);
    // This wait has no time limit, so the join below returns only if firing wakes the waiter, or
    // if a waiter that starts late still sees the signal.
    std::thread waiter([&] { EXPECT_EQ(receiver.wait(), StopSignal::fired); });
    std::move(sender).fire();
    waiter.join();

    // A sender destroyed without firing reports closed, distinct from fired, so a waiter is
    // released either way.
    auto [dropped, watcher] = make_stop_channel().value();
    { StopSender gone = std::move(dropped); }
    EXPECT_EQ(watcher.wait(), StopSignal::closed);

    // a newer game's sender replaces the older one, which closes the older channel
    TempDir dir;
    auto state = state_in(dir.path());
    auto [first, first_rx] = make_stop_channel().value();
    auto [second, second_rx] = make_stop_channel().value();
    state->game_stop.set(std::move(first));
    state->game_stop.set(std::move(second));
    EXPECT_EQ(first_rx.signal(), StopSignal::closed);
    EXPECT_EQ(second_rx.signal(), StopSignal::pending);
}

// Without a descriptor a waiter could never be woken, so there is no channel at all, and the reason says why.
TEST(AppState, NoDescriptorNoStopChannel) {
    // Declared outside the block so the result outlives `full`, and the checks run once
    // descriptors are available again.
    support::Result<std::pair<StopSender, StopReceiver>> made;
    {
        test::DescriptorsUsedUp full;
        made = make_stop_channel();
    }
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(),
              error_new("internal", "no descriptor to carry a stop request: " + hml::test::os_error_text(EMFILE)));
}

// The API client limits the whole request to 10s and the download client sets its total to 0,
// relying on a 30s read timeout. The last two checks tie these values to the clients really built.
TEST(AppState, ClientOptionsOfBothRoles) {
    using namespace std::chrono_literals;
    auto api = backend::api_client_options();
    EXPECT_EQ(api.user_agent, "hm-launcher/" HML_VERSION);
    EXPECT_EQ(api.connect_timeout, 5s);
    EXPECT_EQ(api.total_timeout, 10s);
    EXPECT_EQ(api.read_timeout, 0s);
    auto download = install::download_client_options();
    EXPECT_EQ(download.user_agent, "hm-launcher/" HML_VERSION);
    EXPECT_EQ(download.connect_timeout, 10s);
    EXPECT_EQ(download.total_timeout, 0ms);
    EXPECT_EQ(download.read_timeout, 30s);
    EXPECT_EQ(download.max_redirects, 10);
    EXPECT_EQ(backend::build_api_client().options(), api);
    EXPECT_EQ(install::new_download_client().options(), download);
}

}  // namespace
}  // namespace hml::core
