// Trimming of names, addresses and codes typed by the player.
#pragma once

#include <string>
#include <string_view>

namespace hml::support {

// Removes every character of the Unicode White_Space property at both ends of UTF-8 text; the inside stays.
std::string trim_unicode(std::string_view text);

}  // namespace hml::support
