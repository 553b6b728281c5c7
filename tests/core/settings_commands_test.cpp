/*
 * Tests save_settings and reset_settings on a whole AppState, with a real data folder and a
 * sign-in held in memory. Both commands normalise the record, write the file and only then change
 * what is in memory. The session and the pending Google token belong to a backend address: they
 * stay while the normalised address is unchanged, and otherwise the session is looked up again on
 * disk and the token is dropped. Each test therefore checks the file, the snapshot and the two
 * sign-in values together.
 */
#include "core/settings_commands.hpp"

#include <gtest/gtest.h>

#include "core/default_url.hpp"
#include "core/settings_file.hpp"
#include "support/ascii_case.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

using test::read_bytes;
using test::TempDir;

using test::default_url;

// The folder is declared before the state and so outlives it. The session is put in memory only; a
// test that needs it on disk saves it itself.
class SettingsCommands : public testing::Test {
  protected:
    // Also called by a test in mid-run to get a fresh state with the sign-in back in place, over
    // the same folder.
    void SetUp() override {
        auto client = support::HttpClient::create({.user_agent = "test"}).value();
        state = new_app_state_in(dir.path(), client, client);
        state->session.set(held);
        state->pending_google_token.set(pending);
    }
    // Starts from the current snapshot, so the address is the only field that differs.
    Settings with_url(std::string url) {
        Settings s = settings_snapshot(*state);
        s.backend_url = std::move(url);
        return s;
    }

    TempDir dir;
    std::shared_ptr<AppState> state;
    Session held{"held-token", unix_now() + 3600, "Steve", default_url};
    PendingGoogleToken pending{"google-id-token", default_url};
};

TEST_F(SettingsCommands, SavingTheHeldRecordRewritesTheFileAndKeepsTheSignIn) {
    Settings same = settings_snapshot(*state);
    auto saved = save_settings(*state, same);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, same);
    EXPECT_EQ(load_settings(dir.path()), same);
    EXPECT_EQ(state->session.get(), held);
    EXPECT_EQ(state->pending_google_token.get(), pending);
}

TEST_F(SettingsCommands, AnAddressThatNormalisesToTheHeldOneIsUnchanged) {
    // Outer spaces, trailing slashes and a missing scheme are all normalised away before the
    // addresses are compared.
    for (std::string url : {"  " + default_url + "/ ", default_url + "//", std::string(default_backend_host)}) {
        ASSERT_TRUE(save_settings(*state, with_url(url)));
        EXPECT_EQ(state->session.get(), held) << url;
        EXPECT_EQ(state->pending_google_token.get(), pending);
    }
}

TEST_F(SettingsCommands, ANewAddressSwitchesToItsStoredSessionAndBack) {
    // Stored for the default address, so it must be ignored under the other two and found again at
    // the end.
    ASSERT_TRUE(save_session(held, dir.path()));
    std::string other = "https://" + std::string(default_backend_host) + ":8443";
    auto upper = default_url;
    upper[8] = support::ascii_upper(upper[8]);  // letter case alone makes another address

    for (const std::string& url : {other, upper}) {
        // The save below clears the sign-in, so each address needs it set anew for the check to
        // mean something.
        SetUp();
        ASSERT_TRUE(save_settings(*state, with_url(url)));
        EXPECT_EQ(state->session.get(), std::nullopt) << url;
        EXPECT_EQ(state->pending_google_token.get(), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(dir / "session.json"));  // not removed
    }
    ASSERT_TRUE(save_settings(*state, with_url(default_url)));
    EXPECT_EQ(state->session.get(), held);  // picked up again without a new sign-in
}

TEST_F(SettingsCommands, AnswerIsTheNormalisedRecord) {
    Settings s = settings_snapshot(*state);
    s.memory_mb = 100;
    s.pack = "Bad.Pack";
    s.java_path = "  /j  ";
    auto saved = save_settings(*state, s);
    ASSERT_TRUE(saved);
    // Memory is raised from 100 to the minimum of 1024, the unacceptable pack name becomes empty
    // and the path is trimmed. The answer must equal what the state now holds.
    EXPECT_EQ(saved->memory_mb, 1024u);
    EXPECT_EQ(saved->pack, "");
    EXPECT_EQ(saved->java_path, "/j");
    EXPECT_EQ(settings_snapshot(*state), *saved);
}

TEST_F(SettingsCommands, AFailedWriteChangesNothingInMemory) {
    std::filesystem::create_directory(dir / "settings.json.tmp");  // the temporary file cannot be opened
    Settings before = settings_snapshot(*state);
    // Round 0 saves a new address, round 1 resets. The address change would drop the sign-in if
    // memory were touched before the write succeeded.
    for (auto attempt : {0, 1}) {
        auto result = attempt == 0 ? save_settings(*state, with_url("http://localhost:1")) : reset_settings(*state);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, "io");
        EXPECT_EQ(settings_snapshot(*state), before);
        EXPECT_EQ(state->session.get(), held);
        EXPECT_EQ(state->pending_google_token.get(), pending);
    }
}

TEST_F(SettingsCommands, ResetKeepsGameDirPackAndSeenVersion) {
    Settings custom{"http://localhost:7", 8192, "/j", "/games", "-Xmx", "off", 12, "vanilla", "0.2.2", "keep"};
    ASSERT_TRUE(save_settings(*state, custom));
    // Saving the custom record moved to another address and cleared both values, so they are set
    // again to show that the reset clears them too.
    state->session.set(held);
    state->pending_google_token.set(PendingGoogleToken{"again", "http://localhost:7"});
    auto reset = reset_settings(*state);
    ASSERT_TRUE(reset);
    // Everything outside the three kept fields must come from the defaults, including the address.
    Settings expected = normalize_settings(default_settings());
    expected.game_dir = "/games";
    expected.pack = "vanilla";
    expected.seen_version = "0.2.2";
    EXPECT_EQ(*reset, expected);
    EXPECT_EQ(load_settings(dir.path()), expected);
    // the address went back to the default: the session is reloaded for it (none stored), the token is gone
    EXPECT_EQ(state->session.get(), std::nullopt);
    EXPECT_EQ(state->pending_google_token.get(), std::nullopt);
}

TEST_F(SettingsCommands, ResetOnTheDefaultAddressLeavesTheSessionAlone) {
    ASSERT_TRUE(reset_settings(*state));
    EXPECT_EQ(state->session.get(), held);
    EXPECT_EQ(state->pending_google_token.get(), pending);
    // The file is written even though the reset found nothing to change in the sign-in.
    EXPECT_NE(read_bytes(dir / "settings.json").find(default_url), std::string::npos);
}

}  // namespace
}  // namespace hml::core
