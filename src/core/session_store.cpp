#include "core/session_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "support/atomic_file.hpp"
#include "support/read_file.hpp"

namespace hml::core {

namespace {
constexpr const char* file_name = "session.json";
}

bool valid_session_token(std::string_view token) {
    return std::none_of(token.begin(), token.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

support::JsonResult<Session> session_from_text(std::string_view text) {
    auto session = support::read_json_text<Session>(text);
    if (session && !valid_session_token(session->session)) {
        return std::unexpected(support::JsonError{"invalid value: a control character, expected a session token"});
    }
    return session;
}

std::int64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return seconds.count() < 0 ? 0 : seconds.count();
}

bool session_usable(const Session& session, std::string_view backend, std::int64_t now) {
    return session.backend == backend && session.expires_at > now;
}

std::optional<Session> load_session(const std::filesystem::path& dir, std::string_view backend) {
    auto bytes = support::read_whole_file(dir / file_name);
    if (!bytes) return std::nullopt;
    auto session = session_from_text(*bytes);
    if (!session || !session_usable(*session, backend, unix_now())) return std::nullopt;
    return std::move(*session);
}

Result<void> save_session(const Session& session, const std::filesystem::path& dir) {
    std::string text;
    try {
        text = support::write_json(session).dump();
    } catch (const nlohmann::json::exception& e) {  // a text that is not UTF-8
        return std::unexpected(error_from_json(support::JsonError{e.what()}));
    }
    // The token's file: a leftover temporary file may be shared with another name (a hard link) or held open by a
    // reader, so the write makes a fresh one rather than writing into the old one.
    return support::write_file_atomic(dir / file_name, text, {.mode = 0600, .fresh_temporary = true});
}

void delete_session_file(const std::filesystem::path& dir) {
    // unlink, not remove: a directory of that name stays.
    (void)::unlink((dir / file_name).c_str());
}

}  // namespace hml::core
