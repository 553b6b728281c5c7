// The steps of start-up that come before the shell runs.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace hml::core {

// On machines with the NVIDIA kernel driver loaded, WebKit's DMA-BUF renderer is switched off, unless the
// environment already says something about it. Call while the process has only one thread.
void apply_renderer_switch(const char* driver_path = "/sys/module/nvidia");

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// The error is the operating system's description when the thread cannot be started.
std::expected<shell::Context, std::string> build_context_on_thread(const shell::Assets& assets);

}  // namespace hml::core
