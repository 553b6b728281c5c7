/*
 * Builds the page's pack list in one pass that starts at list_packs. The packs come from the
 * backend's list or, on a 404, from the default manifest; they are then filtered, given icons,
 * matched against the selected pack and turned into views. Filtering comes first because ids
 * become directory names and selection must only see packs that remain. A failed fetch or settings
 * change ends the pass with its error.
 */
#include "backend/pack_list.hpp"

#include <algorithm>

#include "backend/api_client.hpp"
#include "backend/pack_icons.hpp"
#include "backend/pack_location.hpp"
#include "core/setting_paths.hpp"
#include "core/settings_commands.hpp"
#include "core/settings_file.hpp"

namespace hml::backend {

Pack default_pack(const Manifest& manifest) {
    Pack pack{.id = "default",
              .name = "default",
              .description = {},
              .game = manifest.game,
              .version = manifest.version,
              .mods = 0,
              .size = 0,
              .icon = {}};
    for (const FileEntry& file : manifest.files) {
        // Only jars under mods/ count as mods, but every file adds to the size: mods/a.jar of 10
        // bytes and config/b.txt of 5 give 1 mod and 15 bytes.
        if (file.path.starts_with("mods/") && file.path.ends_with(".jar")) ++pack.mods;
        pack.size += file.size;
    }
    return pack;
}

std::vector<Pack> offered_packs(std::vector<Pack> packs) {
    std::erase_if(packs, [](const Pack& p) { return !core::valid_pack_id(p.id); });
    return packs;
}

core::Result<core::Settings> select_pack(core::AppState& state, const std::vector<Pack>& packs) {
    return core::change_settings(state, [&](const core::Settings& held) -> std::optional<core::Settings> {
        auto offered = [&](const Pack& p) { return p.id == held.pack; };
        // The held setting is tested inside the change itself, so the choice rests on the settings
        // being changed, not on an earlier reading.
        if (std::any_of(packs.begin(), packs.end(), offered)) return std::nullopt;
        core::Settings next = held;
        // The empty check also guards front(), which is undefined on an empty vector.
        next.pack = packs.empty() ? "" : packs.front().id;
        return next;
    });
}

std::vector<PackView> pack_views(std::vector<Pack> packs, const core::Settings& settings,
                                 const std::filesystem::path& data_dir) {
    std::filesystem::path game_dir = core::game_dir_of(settings, data_dir);
    auto home = home_dir();
    std::vector<PackView> views;
    for (Pack& p : packs) {
        // Must be computed before the id is moved into the view below, or the path would be built
        // from a moved-from string.
        std::filesystem::path instance = core::instance_dir(game_dir, p.id);
        views.push_back(PackView{std::move(p.id), std::move(p.name), std::move(p.description), std::move(p.game),
                                 std::move(p.version), p.mods, p.size, std::move(p.icon), pack_installed(instance),
                                 display_path(instance, home)});
    }
    return views;
}

namespace {

core::Result<std::vector<Pack>> fetch_pack_list(const core::ApiContext& context) {
    auto reply = api_exchange(
        context, {.method = "GET", .url = launcher_url(context, "/packs"), .unread = support::status_not_found});
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Only a 404 leads to the manifest; other statuses go through check_status, so a failing
    // backend is not mistaken for one without a list.
    if (reply->status != 404) {
        auto passed = check_status(std::move(*reply));
        if (!passed) return std::unexpected(std::move(passed.error()));
        return decode_body<std::vector<Pack>>(*passed);
    }
    auto manifest = read_json<Manifest>(
        context, {.method = "GET", .url = launcher_url(context, "/manifest"), .query = {{"pack", "default"}}});
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    return std::vector<Pack>{default_pack(*manifest)};
}

}  // namespace

core::Result<PackList> list_packs(core::AppState& state) {
    core::ApiContext context = core::api_context(state);
    auto fetched = fetch_pack_list(context);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    std::vector<Pack> packs = offered_packs(std::move(*fetched));
    // Runs after the filter, so no icon is fetched for a dropped pack, and before the selection,
    // so the settings are not read until the slow downloads are over.
    fetch_pack_icons(packs, context);
    auto settings = select_pack(state, packs);
    if (!settings) return std::unexpected(std::move(settings.error()));
    // The packs are moved only here, since select_pack still needs their ids.
    return PackList{pack_views(std::move(packs), *settings, state.data_dir), settings->pack};
}

}  // namespace hml::backend
