#include "backend/pack_icons.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "backend/png_data_url.hpp"

namespace hml::backend {

bool icon_path_allowed(const std::optional<std::string>& icon) {
    return icon && icon->size() >= 10 && icon->starts_with("/v1/files/") && icon->find("..") == std::string::npos;
}

Pack fetch_pack_icon(Pack pack, const core::ApiContext& context) {
    std::optional<std::string> icon;
    if (icon_path_allowed(pack.icon)) {
        icon = fetch_png_data_url(context.client, context.base_url + *pack.icon, pack_icon_limit);
    }
    pack.icon = std::move(icon);
    return pack;
}

void fetch_pack_icons(std::vector<Pack>& packs, const core::ApiContext& context, std::size_t at_once) {
    // Each worker is one slot: it takes the next pack as soon as its fetch ends.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < packs.size(); i = next++) {
            packs[i] = fetch_pack_icon(std::move(packs[i]), context);
        }
    };
    std::size_t workers = std::min(std::max<std::size_t>(at_once, 1), packs.size());
    std::vector<std::jthread> slots;
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            slots.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer slots; the ones there take the rest
        }
    }
    if (workers > 0) work();
}

}  // namespace hml::backend
