// The page's background and text colours, which the window shows before the page paints and the browser's page
// at the end of the Google sign-in uses too. web/styles.css and web/theme.js write them for the page; a test
// checks that the copies agree.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hml::core {

inline constexpr std::string_view surface_colour = "#191113";
inline constexpr std::string_view on_surface_colour = "#efdfe2";

// The red, green and blue bytes of "#rrggbb" (lower- or upper-case hex digits).
constexpr std::array<std::uint8_t, 3> colour_bytes(std::string_view hex) {
    const auto digit = [&](std::size_t i) {
        const char c = hex[i];
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < 3; ++i) bytes[i] = static_cast<std::uint8_t>(digit(1 + 2 * i) * 16 + digit(2 + 2 * i));
    return bytes;
}

static_assert(colour_bytes(surface_colour) == std::array<std::uint8_t, 3>{25, 17, 19});

}  // namespace hml::core
