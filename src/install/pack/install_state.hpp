// ".hm-launcher.json": what the last pack sync put into a directory, and the loader version recorded there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "support/json_record.hpp"

namespace hml::install {

inline constexpr std::string_view install_state_name = ".hm-launcher.json";

struct State {
    std::string neoforge;            // written back as read; the sync never sets it
    std::string manifest_version;    // version of the manifest last synced; "" before the first sync
    std::vector<std::string> files;  // manifest paths of the last sync, each once, ascending byte order

    bool operator==(const State&) const = default;
};

constexpr auto json_fields(std::type_identity<State>) {
    using support::field;
    using support::Presence;
    return support::record<State>("State", field("neoforge", &State::neoforge, Presence::defaulted),
                                  field("manifestVersion", &State::manifest_version, Presence::defaulted),
                                  field("files", &State::files, Presence::defaulted));
}

// The state read tolerantly: anything unreadable gives an empty State. Never fails.
State install_state_from_text(std::string_view text);
State read_install_state(const std::filesystem::path& dir);

// Pretty JSON, two-space indent, keys in field order, no line break at the end.
core::Result<std::string> install_state_text(const State& state);
// Written whole: "<name>.tmp" in the same directory, then one rename over the file.
core::Result<void> write_install_state(const std::filesystem::path& dir, const State& state);

}  // namespace hml::install
