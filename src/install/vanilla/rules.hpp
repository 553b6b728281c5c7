// Whether the rules of a library or an argument switch it on for this system (Linux on x86-64).
#pragma once

#include <vector>

#include "install/vanilla/version_json.hpp"

namespace hml::install {

// The last rule that applies decides; an empty list allows; when none applies the list disallows. A rule
// with a feature set to true never applies: the launcher switches no feature on.
bool rule_allows(const std::vector<Rule>& rules);

}  // namespace hml::install
