/*
 * Checks how rule_allows judges a list of rules on 64-bit Linux. The rows fit a scan in which the
 * last rule that applies decides; an empty list allows, but a list where no rule applies refuses.
 * Small builders make the rules, so a row shows just what matters to it.
 */
#include "install/vanilla/rules.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

// Has neither a system nor features, so it applies everywhere.
Rule allow() { return {"allow", std::nullopt, std::nullopt}; }
// The os part is present even when name and arch are both empty, which is how the table tells "os
// without keys" from a rule with no os at all.
Rule rule(std::string action, std::optional<std::string> name, std::optional<std::string> arch = std::nullopt) {
    return {std::move(action), OsRule{std::move(name), std::move(arch)}, std::nullopt};
}
Rule with_features(std::map<std::string, bool> features) { return {"allow", std::nullopt, std::move(features)}; }

struct RuleCase {
    const char* what;
    std::vector<Rule> rules;
    bool allowed;
};

TEST(RuleAllows, Table) {
    // Order matters: allow followed by disallow on linux ends refused, and the same two rules
    // swapped end allowed. A rule that asks for a feature to be on is skipped, so with no other
    // rule in its list the answer is false.
    const RuleCase cases[] = {
        {"empty list", {}, true},
        {"allow on another system only", {rule("allow", "osx")}, false},
        {"allow, then disallow on linux", {allow(), rule("disallow", "linux")}, false},
        {"disallow on linux, then allow", {rule("disallow", "linux"), allow()}, true},
        {"allow on other system, then disallow for it", {allow(), rule("disallow", "osx")}, true},
        {"a feature switched on never applies", {with_features({{"is_demo_user", true}})}, false},
        {"features all off apply", {with_features({{"a", false}, {"b", false}})}, true},
        {"empty features apply", {with_features({})}, true},
        {"32-bit arch does not apply", {rule("allow", "linux", "x86")}, false},
        {"linux without arch applies", {rule("allow", "linux")}, true},
        {"linux on x86_64 applies", {rule("allow", "linux", "x86_64")}, true},
        {"arch alone applies", {rule("allow", std::nullopt, "x86_64")}, true},
        {"os without keys applies", {rule("allow", std::nullopt)}, true},
        {"only exactly \"allow\" allows", {rule("Allow", std::nullopt)}, false},
        {"name compared exactly", {rule("allow", "Linux")}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_allows(c.rules), c.allowed) << c.what;
}

}  // namespace
}  // namespace hml::install
