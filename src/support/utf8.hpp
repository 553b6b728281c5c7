// UTF-8 checks and the lossy reading of bytes as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace hml::support {

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace hml::support
