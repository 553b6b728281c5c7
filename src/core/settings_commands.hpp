// The writers of the settings: the two commands that change them, and with a new backend address the sign-in too.
#pragma once

#include <functional>
#include <optional>

#include "core/app_state.hpp"

namespace hml::core {

// Given the held record, the record to store, or none to leave everything as it is.
using SettingsChange = std::function<std::optional<Settings>(const Settings& held)>;

// The one road by which settings.json changes. Under the state's writer lock: asks `change`, normalises its
// record, writes it and only then holds it; a changed backend address switches to the session stored for it and
// forgets a pending Google sign-in. Answers the record now held (the held one when nothing changed). A failed
// write changes nothing.
Result<Settings> change_settings(AppState& state, const SettingsChange& change);

// Normalises and stores the record whole. Answers the record as stored.
Result<Settings> save_settings(AppState& state, Settings settings);
// The defaults, keeping gameDir, pack and seenVersion, stored as save_settings does.
Result<Settings> reset_settings(AppState& state);

}  // namespace hml::core
