/*
 * Builds the environment handed to the game as a list of "NAME=value" strings, starting from a
 * given base and changing it entry by entry. A lookup takes the first entry of a name, while
 * setting one first removes every entry of that name, so a name that was set stands there once.
 * Lookups return views into the list's own strings, so a view must not be used after the list
 * changes.
 */
#include "install/game_environment.hpp"

#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace hml::install {
namespace {

// The '=' must follow the name directly: "HMC_TOKEN" matches "HMC_TOKEN=x" but not
// "HMC_TOKEN_OLD=x". The size test comes first and keeps the index in range.
bool entry_names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

std::optional<std::string_view> non_empty(std::optional<std::string_view> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

Environment current_environment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    return env;
}

std::optional<std::string_view> env_lookup(const Environment& env, std::string_view name) {
    for (const std::string& entry : env) {
        if (entry_names(entry, name)) return std::string_view(entry).substr(name.size() + 1);
    }
    return std::nullopt;
}

void env_remove(Environment& env, std::string_view name) {
    std::erase_if(env, [&](const std::string& entry) { return entry_names(entry, name); });
}

void env_set(Environment& env, std::string_view name, std::string_view value) {
    env_remove(env, name);
    std::string entry(name);
    entry.push_back('=');
    entry.append(value);
    env.push_back(std::move(entry));
}

Environment game_environment(Environment base, const LaunchIdentity& identity) {
    Environment env = std::move(base);
    env_set(env, "HMC_TOKEN", identity.token);
    env_set(env, "HMC_BACKEND_URL", identity.backend_url);
    if (identity.ticket) {
        env_set(env, "HMC_TICKET", *identity.ticket);
    } else {
        // A ticket inherited from the base would otherwise reach the game although this identity
        // has none.
        env_remove(env, "HMC_TICKET");
    }
    if (auto libraries = non_empty(env_lookup(env, "HML_GAME_LIBRARY_PATH"))) {
        // Copied before env_set erases the entries these views point into. The new folders go
        // first: "/a" with an existing "/b" gives "/a:/b". An empty old value is left out, as the
        // dynamic linker reads an empty part as the current folder.
        std::string path(*libraries);
        if (auto own = non_empty(env_lookup(env, "LD_LIBRARY_PATH"))) path.append(":").append(*own);
        env_set(env, "LD_LIBRARY_PATH", path);
    }
    // Only a missing entry gets the default; one that is present but empty is kept.
    if (!env_lookup(env, "PULSE_PROP_OVERRIDE_application.name")) {
        env_set(env, "PULSE_PROP_OVERRIDE_application.name", "Hollowmere");
    }
    if (!env_lookup(env, "PIPEWIRE_PROPS")) env_set(env, "PIPEWIRE_PROPS", "{ application.name = \"Hollowmere\" }");
    return env;
}

}  // namespace hml::install
