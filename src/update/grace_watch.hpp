// Watching a just-started program for its first moments: one that ends at once cannot run here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>

namespace hml::update {

// How long the restarted launcher must keep running before this one hands over to it.
inline constexpr std::chrono::milliseconds default_grace{2500};

// Waits up to `grace` for the child `pid` to end. One that ended is reaped and described ("the new program exited
// with status 127"); one still running is left alone, neither signalled nor reaped.
std::expected<void, std::string> outlives_grace(pid_t pid, std::chrono::milliseconds grace);

}  // namespace hml::update
