/*
 * Checks how the launcher's environment is turned into the one its child processes get. Lists of
 * NAME=value strings go through game_environment, child_environment, java_environment or
 * utf8_locale, and the results are mostly read back with find_environment, which tells an absent
 * variable from an empty one. The game's environment also takes in values from a LaunchIdentity.
 * The last test depends on the locale of the test process itself, not just on the list passed in.
 */
#include "install/launch/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/process.hpp"
#include "support/scoped_locale.hpp"

namespace hml::install {
namespace {

// The ticket is the only part that varies; without one, the identity holds an empty optional.
LaunchIdentity identity(std::optional<std::string> ticket) {
    return LaunchIdentity{"Alex", std::nullopt, "tok-123", std::move(ticket), "https://backend.test"};
}

TEST(GameEnvironment, SetsTheGameVariablesAndKeepsTheRest) {
    Environment base = {"HOME=/home/p", "HMC_TOKEN=old", "PATH=/usr/bin"};
    Environment env = game_environment(base, identity("tk"));
    EXPECT_EQ(support::find_environment(env, "HOME"), "/home/p");
    EXPECT_EQ(support::find_environment(env, "PATH"), "/usr/bin");
    EXPECT_EQ(support::find_environment(env, "HMC_TOKEN"), "tok-123");
    EXPECT_EQ(support::find_environment(env, "HMC_BACKEND_URL"), "https://backend.test");
    EXPECT_EQ(support::find_environment(env, "HMC_TICKET"), "tk");
    EXPECT_EQ(support::find_environment(env, "PULSE_PROP_OVERRIDE_application.name"), "Hollowmere");
    EXPECT_EQ(support::find_environment(env, "PIPEWIRE_PROPS"), "{ application.name = \"Hollowmere\" }");
    // A lookup alone could miss a stale duplicate, so the entries are counted: the old token must
    // be replaced, not joined by a second one.
    EXPECT_EQ(std::ranges::count_if(env, [](const std::string& e) { return e.starts_with("HMC_TOKEN="); }), 1);
}

// An inherited ticket must not reach the game when the identity has none, so the variable is
// removed and not just left unset.
TEST(GameEnvironment, NoTicketRemovesAnInheritedOne) {
    Environment env = game_environment({"HMC_TICKET=inherited"}, identity(std::nullopt));
    EXPECT_FALSE(support::find_environment(env, "HMC_TICKET"));
}

// A variable set to an empty value counts as set, so the default name does not replace it.
TEST(GameEnvironment, SoundPropertiesAlreadySetStay) {
    Environment env =
        game_environment({"PIPEWIRE_PROPS={ x = 1 }", "PULSE_PROP_OVERRIDE_application.name="}, identity({}));
    EXPECT_EQ(support::find_environment(env, "PIPEWIRE_PROPS"), "{ x = 1 }");
    EXPECT_EQ(support::find_environment(env, "PULSE_PROP_OVERRIDE_application.name"), "");
}

TEST(GameEnvironment, TheLaunchersOwnSecretStaysBehind) {
    // The second list holds the variable with an empty value, which must be removed as well.
    for (const Environment& base : {Environment{"HOME=/home/p", "HML_GOOGLE_CLIENT_SECRET=s3cret", "PATH=/usr/bin"},
                                    Environment{"HOME=/home/p", "HML_GOOGLE_CLIENT_SECRET=", "PATH=/usr/bin"}}) {
        for (const Environment& env : {child_environment(base), game_environment(base, identity("tk"))}) {
            EXPECT_FALSE(support::find_environment(env, "HML_GOOGLE_CLIENT_SECRET"));
            EXPECT_EQ(support::find_environment(env, "HOME"), "/home/p");
            EXPECT_EQ(support::find_environment(env, "PATH"), "/usr/bin");
        }
    }
    // With nothing to remove, the list comes back unchanged, order included.
    EXPECT_EQ(child_environment({"HOME=/home/p", "PATH=/usr/bin"}), (Environment{"HOME=/home/p", "PATH=/usr/bin"}));
}

// An empty value on either side adds no colon. The dynamic loader reads an empty entry as the
// current folder, so "/g:" would widen the search. With neither variable set, none is created.
TEST(GameEnvironment, GameLibraryPathGoesFirst) {
    struct Case {
        Environment base;
        std::optional<std::string> expected;
    } cases[] = {
        {{"HML_GAME_LIBRARY_PATH=/g", "LD_LIBRARY_PATH=/l"}, "/g:/l"},
        {{"HML_GAME_LIBRARY_PATH=/g"}, "/g"},
        {{"HML_GAME_LIBRARY_PATH=/g", "LD_LIBRARY_PATH="}, "/g"},
        {{"HML_GAME_LIBRARY_PATH=", "LD_LIBRARY_PATH=/l"}, "/l"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto env = game_environment(c.base, identity({}));
        EXPECT_EQ(support::find_environment(env, "LD_LIBRARY_PATH"), c.expected);
    }
}

// Java names files in its locale's character set: a launcher whose own is not UTF-8 gives its Java children one
// that is, overriding a player's LC_ALL; a UTF-8 launcher passes its environment on as it is.
TEST(JavaEnvironment, AUtf8LocaleWhenTheLaunchersCharsetIsNot) {
    // The codeset alone decides: the second row keeps LANG=C because the launcher already uses
    // UTF-8. LC_ALL outranks LC_CTYPE and LANG, so setting it is enough, and an existing LC_ALL is
    // replaced, not repeated.
    struct Case {
        const char* codeset;
        Environment base;
        Environment expected;
    } cases[] = {
        {"UTF-8", {"LANG=ru_RU.UTF-8"}, {"LANG=ru_RU.UTF-8"}},
        {"UTF-8", {"LANG=C", "LC_CTYPE=C.UTF-8"}, {"LANG=C", "LC_CTYPE=C.UTF-8"}},
        {"ANSI_X3.4-1968", {"LANG=C"}, {"LANG=C", "LC_ALL=C.UTF-8"}},
        {"ANSI_X3.4-1968", {"LC_ALL=POSIX", "LANG=C"}, {"LC_ALL=C.UTF-8", "LANG=C"}},
        {"ANSI_X3.4-1968", {"LC_ALL=C", "LC_CTYPE=C.UTF-8"}, {"LC_ALL=C.UTF-8", "LC_CTYPE=C.UTF-8"}},
        {"KOI8-R", {"LANG=ru_RU.KOI8-R"}, {"LANG=ru_RU.KOI8-R", "LC_ALL=C.UTF-8"}},
    };
    for (const Case& c : cases) {
        Environment env = utf8_locale(c.base, c.codeset);
        // Both sides are sorted, so the test doesn't fix where a new LC_ALL entry goes.
        std::ranges::sort(env);
        Environment expected = c.expected;
        std::ranges::sort(expected);
        EXPECT_EQ(env, expected) << c.codeset << " " << c.base.front();
    }
}

TEST(JavaEnvironment, FollowsTheLaunchersOwnLocale) {
    const Environment base = {"HOME=/home/p", "LC_ALL=C", "HML_GOOGLE_CLIENT_SECRET=s3cret"};
    {
        // The same list gives two results, which shows that the running process's locale decides
        // and not the LC_ALL=C in the list. The inner scope ends this locale before the next one
        // is set.
        test::ScopedLocale utf8("C.UTF-8");
        ASSERT_TRUE(utf8.active());
        EXPECT_EQ(java_environment(base), (Environment{"HOME=/home/p", "LC_ALL=C"}));
        EXPECT_EQ(support::find_environment(game_environment(base, identity({})), "LC_ALL"), "C");
    }
    test::ScopedLocale bare("C");
    EXPECT_EQ(java_environment(base), (Environment{"HOME=/home/p", "LC_ALL=C.UTF-8"}));
    EXPECT_EQ(support::find_environment(game_environment(base, identity({})), "LC_ALL"), "C.UTF-8");
}

}  // namespace
}  // namespace hml::install
