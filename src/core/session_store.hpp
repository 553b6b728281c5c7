// session.json: the stored sign-in, valid only for its own backend address and until it expires.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.hpp"
#include "support/json_record.hpp"

namespace hml::core {

struct Session {
    std::string session;          // the backend's bearer token
    std::int64_t expires_at = 0;  // seconds since the Unix epoch
    std::string name;
    std::string backend;  // the backendUrl setting at sign-in, exactly as it stood

    bool operator==(const Session&) const = default;
};

constexpr auto json_fields(std::type_identity<Session>) {
    using support::field;
    return support::record<Session>("Session", field("session", &Session::session),
                                    field("expiresAt", &Session::expires_at), field("name", &Session::name),
                                    field("backend", &Session::backend));
}

// A token that can stand in an Authorization header as it is: no control byte (below 0x20, or 0x7F).
bool valid_session_token(std::string_view token);

// The stored record when it is readable, holds a valid token, belongs to `backend` (byte for byte) and has not expired;
// else none.
std::optional<Session> load_session(const std::filesystem::path& dir, std::string_view backend);
// Writes session.json whole, mode 0600 from its first byte on.
Result<void> save_session(const Session& session, const std::filesystem::path& dir);
// Removes session.json; every failure is ignored.
void delete_session_file(const std::filesystem::path& dir);

// The pieces of load_session, for tests of the clock rules. A record with a token that is not valid does not read.
support::JsonResult<Session> session_from_text(std::string_view text);
bool session_usable(const Session& session, std::string_view backend, std::int64_t now);
std::int64_t unix_now();  // whole seconds from the real-time clock; a clock before the epoch gives 0

}  // namespace hml::core
