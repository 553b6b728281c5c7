// The pack list handed to the page: what the backend offers, where each pack lives, which one is selected.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "backend/records.hpp"
#include "core/app_state.hpp"
#include "support/json_record.hpp"

namespace hml::backend {

struct PackView {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<Game> game;
    std::string version;
    std::uint64_t mods = 0;
    std::uint64_t size = 0;
    std::optional<std::string> icon;  // a PNG data URL
    bool installed = false;           // the instance holds the install state file
    std::string dir;                  // the instance directory as shown to the player

    bool operator==(const PackView&) const = default;
};

struct PackList {
    std::vector<PackView> packs;
    std::string selected;  // "" when no pack is offered

    bool operator==(const PackList&) const = default;
};

constexpr auto json_fields(std::type_identity<PackView>) {
    using support::field;
    return support::record<PackView>("PackView", field("id", &PackView::id), field("name", &PackView::name),
                                     field("description", &PackView::description), field("game", &PackView::game),
                                     field("version", &PackView::version), field("mods", &PackView::mods),
                                     field("size", &PackView::size), field("icon", &PackView::icon),
                                     field("installed", &PackView::installed), field("dir", &PackView::dir));
}

constexpr auto json_fields(std::type_identity<PackList>) {
    using support::field;
    return support::record<PackList>("PackList", field("packs", &PackList::packs),
                                     field("selected", &PackList::selected));
}

// The one pack made of the default manifest when the backend has no pack list.
Pack default_pack(const Manifest& manifest);

// Packs whose id is a valid pack id, in their order.
std::vector<Pack> offered_packs(std::vector<Pack> packs);

// Keeps the `pack` setting naming an offered pack: the held one when it does, else the first pack's id (or "")
// written to settings.json and then held. Answers the settings now held.
core::Result<core::Settings> select_pack(core::AppState& state, const std::vector<Pack>& packs);

// The views of the packs in the game directory of `settings`.
std::vector<PackView> pack_views(std::vector<Pack> packs, const core::Settings& settings,
                                 const std::filesystem::path& data_dir);

// The whole command: the list from the backend (or the default manifest), icons, selection, views.
core::Result<PackList> list_packs(core::AppState& state);

}  // namespace hml::backend
