#include "core/setup.hpp"

#include "core/app_state.hpp"
#include "shell/shell.hpp"
#include "update/leftovers.hpp"

namespace hml::core {

std::expected<void, std::string> setup(shell::AppHandle& app) {
    update::clean_update_leftovers();
    auto state = new_app_state();
    if (!state) return std::unexpected(error_text(state.error()));
    app.manage<AppState>(std::move(*state));
    return {};
}

}  // namespace hml::core
