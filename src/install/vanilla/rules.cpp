/*
 * Decides by walking the rules from last to first and stopping at the first that applies. With
 * "allow" followed by "disallow" for another system, the second is passed over on Linux and the
 * first allows.
 */
#include "install/vanilla/rules.hpp"

#include <algorithm>
#include <ranges>

namespace hml::install {

namespace {

bool applies(const Rule& rule) {
    if (rule.features && std::ranges::any_of(*rule.features, [](const auto& entry) { return entry.second; })) {
        return false;
    }
    if (rule.os) {
        if (rule.os->name && *rule.os->name != "linux") return false;
        if (rule.os->arch && *rule.os->arch != "x86_64") return false;
    }
    return true;
}

}  // namespace

bool rule_allows(const std::vector<Rule>& rules) {
    if (rules.empty()) return true;
    for (const auto& rule : std::views::reverse(rules)) {
        if (applies(rule)) return rule.action == "allow";
    }
    return false;
}

}  // namespace hml::install
