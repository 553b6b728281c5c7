// The signed-in account and signing out.
#pragma once

#include <optional>

#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

// The account of the held session, asked at the session's own address; none without a session for the address now
// set (nothing sent) or when the backend answers "unauthorized" to that session (which is then forgotten). Any other
// failure is the error; the session stays.
core::Result<std::optional<Account>> account(core::AppState& state);

// Tells the backend when a session for the address now set is held (its answer is ignored), then forgets the session
// and session.json. Never fails.
void logout(core::AppState& state);

}  // namespace hml::backend
