// The launcher's fixed application configuration, and the context the shell is started with.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace hml::core {

inline constexpr std::string_view product_name = "Hollowmere Launcher";
inline constexpr std::string_view app_version = HML_VERSION;
inline constexpr std::string_view package_name = "hm-launcher";
inline constexpr std::string_view package_description =
    "Hollowmere launcher: account, game install and start for the hmc_1_21_1_nf client";
inline constexpr std::string_view window_title = "Hollowmere";
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' data: blob: hml: http://hml.localhost; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src ipc: http://ipc.localhost";

// Everything the shell needs, built from constants and the given page table; reads nothing else.
shell::Context build_context(const shell::Assets& assets);

}  // namespace hml::core
