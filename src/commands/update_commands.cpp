// Placeholders until the self-update lands.
#include "commands/update_commands.hpp"

#include "commands/unavailable.hpp"

namespace hml::commands {

core::Result<nlohmann::ordered_json> check_update(core::AppState&) {
    return std::unexpected(unavailable("check_update"));
}

core::Result<void> apply_update(const shell::AppHandle&, core::AppState&) {
    return std::unexpected(unavailable("apply_update"));
}

}  // namespace hml::commands
