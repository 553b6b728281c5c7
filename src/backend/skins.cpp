#include "backend/skins.hpp"

#include <algorithm>

#include "backend/png_data_url.hpp"

namespace hml::backend {

bool is_player_name(std::string_view name) {
    if (name.empty() || name.size() > 16) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<std::string> player_skin(const core::ApiContext& context, std::string_view name) {
    if (!is_player_name(name)) return std::nullopt;
    return fetch_png_data_url(context.client, context.base_url + "/v1/skins/" + std::string(name), skin_limit);
}

}  // namespace hml::backend
