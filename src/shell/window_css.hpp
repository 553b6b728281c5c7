// The window's own style sheet: the background it shows until the page has painted.
#pragma once

#include <cstdint>
#include <string>

namespace hml::shell {

// "window { background-color: rgba(r,g,b,a); }" for an RGBA colour, alpha as a fraction with three decimals.
// GTK reads it as CSS, so the numbers never follow the C library's locale (a comma decimal point drops the rule).
std::string window_background_css(const std::uint8_t (&rgba)[4]);

}  // namespace hml::shell
