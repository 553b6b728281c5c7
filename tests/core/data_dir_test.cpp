/*
 * Feeds resolve_data_dir with inputs held as plain values, so the answer does not depend on the
 * machine's own environment. The parameterised rule runs once per row with no working folder and
 * checks which source wins, or that none does. A separate table then adds a working folder to show
 * where relative results end up. Only its last line reads the real process.
 */
#include "core/data_dir.hpp"

#include <gtest/gtest.h>

namespace hml::core {
namespace {

using std::nullopt;

// Rows are filled by position, so the field order matters; the first four go to DataDirInputs in
// the same order.
struct Env {
    std::optional<std::string> hml, xdg, home, account;
    std::optional<std::string> expected;  // none: "no data directory"
};

class DataDirRule : public testing::TestWithParam<Env> {};

TEST_P(DataDirRule, ResolvesAsTheXdgRuleSays) {
    const Env& e = GetParam();
    // No working folder is passed here, so a relative value comes back as it was given: "rel/dir "
    // keeps its form and its trailing space.
    auto dir = resolve_data_dir(DataDirInputs{e.hml, e.xdg, e.home, e.account});
    if (e.expected) {
        ASSERT_TRUE(dir) << error_text(dir.error());
        // Compared as text because path equality works element by element and would let a doubled
        // slash through.
        EXPECT_EQ(dir->native(), *e.expected);
    } else {
        ASSERT_FALSE(dir);
        EXPECT_EQ(dir.error(), (Error{"io", "no data directory", false}));
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, DataDirRule,
                         testing::Values(
                             // HML_DATA_DIR wins as set: not trimmed or extended (nor anchored: no working folder)
                             Env{"/data/x", "/xdg", "/home/u", "/acct", "/data/x"},
                             Env{"rel/dir ", nullopt, nullopt, nullopt, "rel/dir "},
                             // empty counts as unset
                             Env{"", "/xdg", "/home/u", nullopt, "/xdg/hm-launcher"},
                             Env{nullopt, "/xdg", "/home/u", nullopt, "/xdg/hm-launcher"},
                             // a relative or empty XDG_DATA_HOME is ignored
                             Env{nullopt, "xdg", "/home/u", nullopt, "/home/u/.local/share/hm-launcher"},
                             Env{nullopt, "", "/home/u", nullopt, "/home/u/.local/share/hm-launcher"},
                             Env{nullopt, nullopt, "/home/u", "/acct", "/home/u/.local/share/hm-launcher"},
                             // no HOME (or an empty one): the account's home directory
                             Env{nullopt, nullopt, nullopt, "/acct", "/acct/.local/share/hm-launcher"},
                             Env{nullopt, "rel", "", "/acct", "/acct/.local/share/hm-launcher"},
                             Env{nullopt, "/xdg", nullopt, nullopt, "/xdg/hm-launcher"},
                             // nothing usable at all
                             Env{nullopt, nullopt, nullopt, nullopt, nullopt}, Env{"", "rel", "", "", nullopt}));

// The parameterised suite is registered under its Environments/ prefix, so a plain TEST can share
// its name.
TEST(DataDirRule, ARelativeResultIsTakenAgainstTheWorkingFolder) {
    struct Row {
        DataDirInputs in;
        std::string expected;
    };
    // Anchoring comes after the choice: a HOME of "home/u" is first extended, then put under
    // "/start". A tilde is an ordinary folder name, and absolute results ignore the working
    // folder.
    const Row rows[] = {
        {{"rel/dir ", "/xdg", "/home/u", nullopt, "/start"}, "/start/rel/dir "},
        {{"~/Games/hm", nullopt, nullopt, nullopt, "/start"}, "/start/~/Games/hm"},
        {{"/data/x", nullopt, nullopt, nullopt, "/start"}, "/data/x"},
        {{nullopt, "/xdg", "/home/u", nullopt, "/start"}, "/xdg/hm-launcher"},
        {{nullopt, nullopt, "home/u", nullopt, "/start"}, "/start/home/u/.local/share/hm-launcher"},
    };
    for (const Row& r : rows) EXPECT_EQ(resolve_data_dir(r.in).value().native(), r.expected) << r.expected;
    EXPECT_EQ(data_dir_inputs_of_process().working_dir, std::filesystem::current_path());
}

}  // namespace
}  // namespace hml::core
