#include "core/settings_commands.hpp"

#include "core/settings_file.hpp"

namespace hml::core {

Result<Settings> change_settings(AppState& state, const SettingsChange& change) {
    // Without this lock two writers could each write the file and swap the record in the other order, leaving
    // settings.json and the held settings apart, or one update lost.
    std::lock_guard writer(state.settings_writer);
    Settings held = settings_snapshot(state);
    std::optional<Settings> next = change(held);
    if (!next) return held;
    Settings stored = normalize_settings(std::move(*next));
    if (auto written = write_settings_file(stored, state.data_dir); !written) {
        return std::unexpected(std::move(written.error()));
    }
    state.settings.set(stored);
    if (held.backend_url != stored.backend_url) {
        state.session.set(load_session(state.data_dir, stored.backend_url));
        state.pending_google_token.set(std::nullopt);
    }
    return stored;
}

Result<Settings> save_settings(AppState& state, Settings settings) {
    return change_settings(state, [&](const Settings&) { return std::optional<Settings>(std::move(settings)); });
}

Result<Settings> reset_settings(AppState& state) {
    return change_settings(state, [](const Settings& current) {
        Settings fresh = default_settings();
        fresh.game_dir = current.game_dir;
        fresh.pack = current.pack;
        fresh.seen_version = current.seen_version;
        return std::optional<Settings>(std::move(fresh));
    });
}

}  // namespace hml::core
