// Placeholders until the backend client lands: every command answers "unavailable".
#include "commands/backend_commands.hpp"

#include "commands/unavailable.hpp"

namespace hml::commands {

core::Result<Json> account(core::AppState&) { return std::unexpected(unavailable("account")); }
core::Result<Json> backend_config(core::AppState&) { return std::unexpected(unavailable("backend_config")); }
core::Result<Json> login(core::AppState&, std::string, std::string) { return std::unexpected(unavailable("login")); }
core::Result<void> register_start(core::AppState&, std::string, std::string, std::string) {
    return std::unexpected(unavailable("register_start"));
}
core::Result<Json> register_confirm(core::AppState&, std::string, std::string) {
    return std::unexpected(unavailable("register_confirm"));
}
core::Result<void> reset_start(core::AppState&, std::string) { return std::unexpected(unavailable("reset_start")); }
core::Result<void> reset_confirm(core::AppState&, std::string, std::string, std::string) {
    return std::unexpected(unavailable("reset_confirm"));
}
core::Result<Json> google_login(core::AppState&, std::optional<std::string>) {
    return std::unexpected(unavailable("google_login"));
}
core::Result<void> logout(core::AppState&) { return std::unexpected(unavailable("logout")); }
core::Result<Json> set_skin(core::AppState&, std::string, bool) { return std::unexpected(unavailable("set_skin")); }
core::Result<Json> clear_skin(core::AppState&) { return std::unexpected(unavailable("clear_skin")); }
core::Result<Json> player_skin(core::AppState&, std::string) { return std::unexpected(unavailable("player_skin")); }
core::Result<Json> packs(core::AppState&) { return std::unexpected(unavailable("packs")); }
core::Result<Json> server_status(core::AppState&) { return std::unexpected(unavailable("server_status")); }

}  // namespace hml::commands
