// The setup hook: runs once on the main thread before the shell serves the page.
#pragma once

#include <expected>
#include <string>

#include "core/endpoints.hpp"
#include "support/http_client.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::core {

// Builds AppState with the given outside hosts and clients and hands it to the shell. Without a data directory it
// fails with the error's text form ("io: no data directory"), which ends start-up.
std::expected<void, std::string> setup_with(shell::AppHandle& app, Endpoints endpoints, support::HttpClient api_client,
                                            support::HttpClient download_client);

}  // namespace hml::core
