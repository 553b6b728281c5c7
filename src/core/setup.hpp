// The setup hook: runs once on the main thread before the shell serves the page.
#pragma once

#include <expected>
#include <string>

#include "core/endpoints.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::core {

// Removes the leftovers of a self-update, builds AppState with the given outside hosts and hands it to the shell.
// Without a data directory it fails with the error's text form ("io: no data directory"), which ends start-up.
std::expected<void, std::string> setup_with(shell::AppHandle& app, Endpoints endpoints);
// setup_with the program's own outside hosts.
std::expected<void, std::string> setup(shell::AppHandle& app);

}  // namespace hml::core
