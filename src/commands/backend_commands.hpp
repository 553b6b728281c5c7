// The account and backend commands.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace hml::commands {

using Json = nlohmann::ordered_json;

// Declares command bodies that the command table binds to page calls. Each takes the shared
// AppState first and then its own arguments by value, in the order the table reads them. The table
// turns a Json result into the answer's text, a successful void result into `null`, and an error
// into the call's rejection. All of them are listed to run on the task pool, not on the main
// thread.
core::Result<Json> account(core::AppState& state);
core::Result<Json> backend_config(core::AppState& state);
core::Result<Json> login(core::AppState& state, std::string login, std::string password);
core::Result<void> register_start(core::AppState& state, std::string name, std::string email, std::string password);
core::Result<Json> register_confirm(core::AppState& state, std::string email, std::string code);
core::Result<void> reset_start(core::AppState& state, std::string email);
core::Result<void> reset_confirm(core::AppState& state, std::string email, std::string code, std::string password);
core::Result<Json> google_login(core::AppState& state, std::optional<std::string> name);
core::Result<void> logout(core::AppState& state);
core::Result<Json> set_skin(core::AppState& state, std::string png, bool slim);
core::Result<Json> clear_skin(core::AppState& state);
core::Result<Json> player_skin(core::AppState& state, std::string name);
core::Result<Json> packs(core::AppState& state);
core::Result<Json> server_status(core::AppState& state);

}  // namespace hml::commands
