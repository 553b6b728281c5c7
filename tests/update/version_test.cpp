/*
 * Checks how a version text is split into numbers and how two such lists decide whether a
 * candidate is newer, then compares the program's own version and target with the build's.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hml::update {
namespace {

TEST(VersionParts, Table) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> parts;
    };
    // "-" and "+" separate parts as dots do, and the first part that is not a plain number ends
    // the list: "1.2+7.x.9" gives 1, 2 and 7, stops at "x" and drops the 9.
    const Case cases[] = {
        {"0.2.3", {0, 2, 3}},
        {"  v0.2.3 \t", {0, 2, 3}},
        {"vv1.2", {1, 2}},
        {"V1.0", {}},
        {"beta", {}},
        {"", {}},
        {"0.2.3-beta", {0, 2, 3}},
        {"1.2+7.x.9", {1, 2, 7}},
        {"1..5", {1}},
        {".1", {}},
        {"1.2.", {1, 2}},
        {"0.2.03", {0, 2, 3}},
        {"1.18446744073709551615", {1, 18446744073709551615ull}},
        {"1.18446744073709551616.3", {1}},  // 20 digits, one past the largest: ends the list
        {"1.2a.3", {1}},
        {"1.-2", {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(version_parts(c.text), c.parts) << '"' << c.text << '"';
}

TEST(IsNewerVersion, Table) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, so 10 beats 9, and with equal beginnings the longer list wins.
    // "1..5" is read as just 1, which still beats 0.2.3.
    const Case cases[] = {
        {"0.2.4", "0.2.3", true},       {"0.2.3", "0.2.3", false},
        {"v0.2.3", "0.2.3", false},     {" 0.2.3 ", "0.2.3", false},
        {"0.2.3-beta", "0.2.3", false}, {"0.2.3.1", "0.2.3", true},
        {"0.10.0", "0.9.9", true},      {"0.9.9", "0.10.0", false},
        {"0.2.03", "0.2.3", false},     {"V1.0", "0.2.3", false},
        {"beta", "0.2.3", false},       {"1..5", "0.2.3", true},
        {"0.2", "0.2.3", false},        {"0.2.2", "0.2.3", false},
        {"vv1.2", "0.2.3", true},       {"0.2.3.18446744073709551616", "0.2.3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}

TEST(Version, OwnVersionAndTarget) {
    EXPECT_EQ(program_version, HML_VERSION);
    EXPECT_EQ(platform_target, "linux-x86_64");
}

}  // namespace
}  // namespace hml::update
