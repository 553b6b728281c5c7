#include "core/settings_commands.hpp"

#include "core/settings_file.hpp"

namespace hml::core {

Result<Settings> save_settings(AppState& state, Settings settings) {
    Settings stored = normalize_settings(std::move(settings));
    if (auto written = write_settings_file(stored, state.data_dir); !written) {
        return std::unexpected(std::move(written.error()));
    }
    bool address_changed = state.settings.with([&](Settings& held) {
        bool changed = held.backend_url != stored.backend_url;
        held = stored;
        return changed;
    });
    if (address_changed) {
        auto session = load_session(state.data_dir, stored.backend_url);
        state.session.set(std::move(session));
        state.pending_google_token.set(std::nullopt);
    }
    return stored;
}

Result<Settings> reset_settings(AppState& state) {
    Settings current = settings_snapshot(state);
    Settings fresh = default_settings();
    fresh.game_dir = std::move(current.game_dir);
    fresh.pack = std::move(current.pack);
    fresh.seen_version = std::move(current.seen_version);
    return save_settings(state, std::move(fresh));
}

}  // namespace hml::core
