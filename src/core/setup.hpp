// The setup hook: runs once on the main thread before the shell serves the page.
#pragma once

#include <expected>
#include <string>

namespace hml::shell {
class AppHandle;
}

namespace hml::core {

// Removes the leftovers of a self-update, builds AppState and hands it to the shell. Without a data directory it
// fails with the error's text form ("io: no data directory"), which ends start-up.
std::expected<void, std::string> setup(shell::AppHandle& app);

}  // namespace hml::core
