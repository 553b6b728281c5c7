// Skins: the signed-in player's own (upload, removal) and any player's public one for the page's heads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

inline constexpr std::size_t skin_limit = 65536;

// 1 to 16 bytes, each an ASCII letter, digit or "_".
bool is_player_name(std::string_view name);

// The player's public skin as a PNG data URL; none for a name that breaks the rule (nothing is sent) and for any
// failure of the fetch. Never fails.
std::optional<std::string> player_skin(const core::ApiContext& context, std::string_view name);

// PUT /me/skin with the skin as given, then the fresh account.
core::Result<Account> set_skin(core::AppState& state, std::string png, bool slim);
// DELETE /me/skin, then the fresh account.
core::Result<Account> clear_skin(core::AppState& state);

}  // namespace hml::backend
