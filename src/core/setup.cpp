#include "core/setup.hpp"

#include "core/app_state.hpp"
#include "shell/shell.hpp"
#include "update/leftovers.hpp"

namespace hml::core {

std::expected<void, std::string> setup_with(shell::AppHandle& app, Endpoints endpoints) {
    update::clean_update_leftovers();
    auto state = new_app_state();
    if (!state) return std::unexpected(error_text(state.error()));
    (*state)->endpoints = std::move(endpoints);  // before the shell shares the state: fixed from here on
    app.manage<AppState>(std::move(*state));
    return {};
}

std::expected<void, std::string> setup(shell::AppHandle& app) { return setup_with(app, Endpoints{}); }

}  // namespace hml::core
