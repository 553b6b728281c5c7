// The packs' icons, fetched from the backend's file area and handed to the page as data URLs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

inline constexpr std::size_t pack_icon_limit = 524288;
inline constexpr std::size_t pack_icons_at_once = 8;

// At least 10 bytes, under "/v1/files/", no ".." anywhere: anything else is never asked for.
bool icon_path_allowed(const std::optional<std::string>& icon);

// The pack with `icon` replaced by the icon's data URL, or none when anything fails. Never fails.
Pack fetch_pack_icon(Pack pack, const core::ApiContext& context);

// fetch_pack_icon for every pack, `at_once` at a time; the packs keep their order.
void fetch_pack_icons(std::vector<Pack>& packs, const core::ApiContext& context,
                      std::size_t at_once = pack_icons_at_once);

}  // namespace hml::backend
