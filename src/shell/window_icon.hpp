// The default window icon: 512x512 RGBA pixels, embedded unchanged from the build's icon file.
#pragma once

#include <cstdint>
#include <span>

namespace hml::shell {

inline constexpr int window_icon_size = 512;
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace hml::shell
