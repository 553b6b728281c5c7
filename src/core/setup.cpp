#include "core/setup.hpp"

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace hml::core {

std::expected<void, std::string> setup_with(shell::AppHandle& app, Endpoints endpoints, support::HttpClient api_client,
                                            support::HttpClient download_client) {
    auto state = new_app_state(std::move(api_client), std::move(download_client));
    if (!state) return std::unexpected(error_text(state.error()));
    (*state)->endpoints = std::move(endpoints);  // before the shell shares the state: fixed from here on
    app.manage<AppState>(std::move(*state));
    return {};
}

}  // namespace hml::core
