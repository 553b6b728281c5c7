// The launcher's own version, its platform target, and how two version texts compare.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace hml::update {

inline constexpr std::string_view program_version = HML_VERSION;
// The operating system and processor this build runs on, as the backend names release targets.
inline constexpr std::string_view platform_target = "linux-x86_64";

// The leading numbers of a version text: "v1.2.3-beta" gives 1, 2, 3. Never fails; junk gives fewer numbers.
std::vector<std::uint64_t> version_parts(std::string_view version);
// True when `candidate` is strictly newer than `current`, number by number; a longer list wins a tie.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace hml::update
