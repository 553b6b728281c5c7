// The major version a Java executable reports for "-version".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace hml::install {

// From the quoted version in the text: "21.0.2" gives 21, "1.8.0_402" gives 8 (the old "1.x" numbering).
std::optional<std::uint32_t> parse_java_version(std::string_view text);

}  // namespace hml::install
