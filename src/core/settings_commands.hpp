// The two commands that change the settings, and with a new backend address the sign-in too.
#pragma once

#include "core/app_state.hpp"

namespace hml::core {

// Normalises and writes the record, then holds it; a changed backend address switches to the session stored
// for it and forgets a pending Google sign-in. Answers the record as stored.
Result<Settings> save_settings(AppState& state, Settings settings);
// The defaults, keeping gameDir, pack and seenVersion, saved as save_settings does.
Result<Settings> reset_settings(AppState& state);

}  // namespace hml::core
