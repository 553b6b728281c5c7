/*
 * Builds the window's background rule as text.
 */
#include "shell/window_css.hpp"

#include <charconv>

namespace hml::shell {

std::string window_background_css(const std::uint8_t (&rgba)[4]) {
    char alpha[16];
    // An alpha of 128 becomes 0.502; to_chars writes no terminator, so the end comes from
    // written.ptr.
    const auto written = std::to_chars(alpha, alpha + sizeof alpha, rgba[3] / 255.0, std::chars_format::fixed, 3);
    std::string css = "window { background-color: rgba(";
    for (int i = 0; i < 3; ++i) css += std::to_string(rgba[i]) + ",";
    css.append(alpha, written.ptr);
    css += "); }";
    return css;
}

}  // namespace hml::shell
