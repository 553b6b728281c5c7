// The JVM options that come from the settings: heap sizes, the default collector, the player's own arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hml::install {

// The player's extra arguments, split at white space, unchanged otherwise.
std::vector<std::string> split_jvm_args(std::string_view jvm_args);

// True when a token chooses a collector itself ("-XX:+Use...GC"); then the default collector flags stay out.
bool names_own_collector(const std::vector<std::string>& tokens);

// -Xmx, -Xms, the default collector flags unless the player chose one, then the player's tokens.
void append_settings_jvm_flags(std::uint32_t memory_mb, std::string_view jvm_args, std::vector<std::string>& out);

}  // namespace hml::install
