// The records the backend answers with (and Google's token reply), on the strict record reader: read them with
// support::read_json_text<T>, write them with support::write_json (compact, every field in order, none as null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json_record.hpp"

namespace hml::backend {

// The reply to a successful sign-in.
struct SessionOut {
    std::string session;
    std::int64_t expires_at = 0;  // seconds since the Unix epoch; may be negative
    std::string name;

    bool operator==(const SessionOut&) const = default;
};

struct Skin {
    std::string png;  // Base64 of a PNG file
    bool slim = false;

    bool operator==(const Skin&) const = default;
};

// The signed-in player (GET /me).
struct Account {
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> uuid;
    std::optional<Skin> skin;

    bool operator==(const Account&) const = default;
};

// What a pack runs on.
struct Game {
    std::string minecraft;
    std::string neoforge;
    std::uint32_t java = 21;  // the Java major version the game needs

    bool operator==(const Game&) const = default;
};

// One file to place: of a pack or of a launcher release.
struct FileEntry {
    std::string path;  // relative, "/" between components
    std::uint64_t size = 0;
    std::string sha256;  // hexadecimal
    std::string url;     // a backend path under "/v1/files/"

    bool operator==(const FileEntry&) const = default;
};

// The full content of one pack (GET /manifest).
struct Manifest {
    std::optional<Game> game;  // the install refuses a manifest without it
    std::string version;
    std::vector<FileEntry> files;

    bool operator==(const Manifest&) const = default;
};

// One element of GET /packs.
struct Pack {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<Game> game;
    std::string version;
    std::uint64_t mods = 0;
    std::uint64_t size = 0;
    std::optional<std::string> icon;  // backend path of the icon

    bool operator==(const Pack&) const = default;
};

// One game server (GET /v1/status); an empty object is a valid one.
struct ServerStatus {
    std::string id;
    bool online = false;
    std::vector<std::string> players;
    std::uint32_t count = 0;
    std::uint32_t max = 0;
    std::optional<std::int64_t> next_restart;  // seconds since the Unix epoch

    bool operator==(const ServerStatus&) const = default;
};

// What the backend offers (GET /config).
struct BackendConfig {
    bool allow_register = false;
    std::optional<std::string> google_client_id;  // none: no Google sign-in

    bool operator==(const BackendConfig&) const = default;
};

// The body of a reply outside 200..299.
struct ApiError {
    std::string error;
    std::string message;

    bool operator==(const ApiError&) const = default;
};

// The reply of POST /me/token.
struct GameToken {
    std::string token;
    std::optional<std::string> ticket;

    bool operator==(const GameToken&) const = default;
};

// The reply of Google's token endpoint; its key keeps Google's own spelling.
struct TokenResponse {
    std::optional<std::string> id_token;

    bool operator==(const TokenResponse&) const = default;
};

// A launcher release (GET /update/{target}).
struct Update {
    std::string version;
    std::vector<FileEntry> files;

    bool operator==(const Update&) const = default;
};

namespace record_detail {
using support::field;
using support::record;
inline constexpr auto defaulted = support::Presence::defaulted;
inline constexpr auto placed = support::Presence::placed;  // optional, yet its array position must be there
}  // namespace record_detail

constexpr auto json_fields(std::type_identity<SessionOut>) {
    using namespace record_detail;
    return record<SessionOut>("SessionOut", field("session", &SessionOut::session),
                              field("expiresAt", &SessionOut::expires_at), field("name", &SessionOut::name));
}

constexpr auto json_fields(std::type_identity<Skin>) {
    using namespace record_detail;
    return record<Skin>("Skin", field("png", &Skin::png), field("slim", &Skin::slim, defaulted));
}

constexpr auto json_fields(std::type_identity<Account>) {
    using namespace record_detail;
    return record<Account>("Account", field("name", &Account::name), field("email", &Account::email, placed),
                           field("uuid", &Account::uuid, placed), field("skin", &Account::skin, placed));
}

constexpr auto json_fields(std::type_identity<Game>) {
    using namespace record_detail;
    return record<Game>("Game", field("minecraft", &Game::minecraft), field("neoforge", &Game::neoforge),
                        field("java", &Game::java, defaulted));
}

constexpr auto json_fields(std::type_identity<FileEntry>) {
    using namespace record_detail;
    return record<FileEntry>("FileEntry", field("path", &FileEntry::path), field("size", &FileEntry::size),
                             field("sha256", &FileEntry::sha256), field("url", &FileEntry::url));
}

constexpr auto json_fields(std::type_identity<Manifest>) {
    using namespace record_detail;
    return record<Manifest>("Manifest", field("game", &Manifest::game, placed), field("version", &Manifest::version),
                            field("files", &Manifest::files, defaulted));
}

constexpr auto json_fields(std::type_identity<Pack>) {
    using namespace record_detail;
    return record<Pack>("Pack", field("id", &Pack::id), field("name", &Pack::name),
                        field("description", &Pack::description, placed), field("game", &Pack::game, placed),
                        field("version", &Pack::version), field("mods", &Pack::mods), field("size", &Pack::size),
                        field("icon", &Pack::icon, defaulted));
}

constexpr auto json_fields(std::type_identity<ServerStatus>) {
    using namespace record_detail;
    return record<ServerStatus>(
        "ServerStatus", field("id", &ServerStatus::id, defaulted), field("online", &ServerStatus::online, defaulted),
        field("players", &ServerStatus::players, defaulted), field("count", &ServerStatus::count, defaulted),
        field("max", &ServerStatus::max, defaulted), field("nextRestart", &ServerStatus::next_restart, defaulted));
}

constexpr auto json_fields(std::type_identity<BackendConfig>) {
    using namespace record_detail;
    return record<BackendConfig>("BackendConfig", field("allowRegister", &BackendConfig::allow_register),
                                 field("googleClientId", &BackendConfig::google_client_id, placed));
}

constexpr auto json_fields(std::type_identity<ApiError>) {
    using namespace record_detail;
    return record<ApiError>("ApiError", field("error", &ApiError::error), field("message", &ApiError::message));
}

constexpr auto json_fields(std::type_identity<GameToken>) {
    using namespace record_detail;
    return record<GameToken>("GameToken", field("token", &GameToken::token),
                             field("ticket", &GameToken::ticket, defaulted));
}

constexpr auto json_fields(std::type_identity<TokenResponse>) {
    using namespace record_detail;
    return record<TokenResponse>("TokenResponse", field("id_token", &TokenResponse::id_token, placed));
}

constexpr auto json_fields(std::type_identity<Update>) {
    using namespace record_detail;
    return record<Update>("Update", field("version", &Update::version), field("files", &Update::files, defaulted));
}

}  // namespace hml::backend
