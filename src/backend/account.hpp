// The signed-in account and signing out.
#pragma once

#include <optional>

#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

// The account of the held session; none without a session (nothing sent) or when the backend answers
// "unauthorized" to that session (which is then forgotten). Any other failure is the error; the session stays.
core::Result<std::optional<Account>> account(core::AppState& state);

// Tells the backend when a session is held (its answer is ignored), then forgets the session. Never fails.
void logout(core::AppState& state);

}  // namespace hml::backend
