#include "shell/window_icon.hpp"

// The raw pixel file goes into read-only data as it is: nothing is decoded when the window opens.
asm(".section .rodata\n"
    ".globl hml_window_icon_begin\n"
    ".hidden hml_window_icon_begin\n"
    ".globl hml_window_icon_end\n"
    ".hidden hml_window_icon_end\n"
    ".balign 16\n"
    "hml_window_icon_begin:\n"
    ".incbin \"" HML_ICON_PATH
    "\"\n"
    "hml_window_icon_end:\n"
    ".previous\n");

extern "C" const std::uint8_t hml_window_icon_begin[];
extern "C" const std::uint8_t hml_window_icon_end[];

namespace hml::shell {

std::span<const std::uint8_t> window_icon_rgba() {
    return {hml_window_icon_begin, static_cast<std::size_t>(hml_window_icon_end - hml_window_icon_begin)};
}

}  // namespace hml::shell
