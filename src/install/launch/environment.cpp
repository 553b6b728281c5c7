/*
 * Builds a child's environment in layers: the launcher's secret is taken out, the locale is
 * corrected, and for the game the identity, library and sound entries are added. Each step takes
 * its list by value and returns the changed one, so the launcher's own environment stays as it
 * was.
 */
#include "install/launch/environment.hpp"

#include <langinfo.h>

#include <optional>

#include "support/process.hpp"

namespace hml::install {
namespace {

std::optional<std::string> non_empty(const Environment& env, std::string_view name) {
    auto value = support::find_environment(env, name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

Environment child_environment(Environment base) {
    support::set_environment(base, "HML_GOOGLE_CLIENT_SECRET", std::nullopt);
    return base;
}

Environment utf8_locale(Environment env, std::string_view codeset) {
    if (codeset != "UTF-8") support::set_environment(env, "LC_ALL", "C.UTF-8");
    return env;
}

// nl_langinfo answers for the locale this process has set, not for `base`, so the program must
// have called setlocale before; until then it reports the C locale and LC_ALL is forced.
Environment java_environment(Environment base) {
    // glibc names UTF-8 "UTF-8" whatever the locale's own spelling; the C locale's is "ANSI_X3.4-1968".
    return utf8_locale(child_environment(std::move(base)), ::nl_langinfo(CODESET));
}

Environment game_environment(Environment base, const LaunchIdentity& identity) {
    Environment env = java_environment(std::move(base));
    support::set_environment(env, "HMC_TOKEN", identity.token);
    support::set_environment(env, "HMC_BACKEND_URL", identity.backend_url);
    support::set_environment(env, "HMC_TICKET", identity.ticket);
    if (auto libraries = non_empty(env, "HML_GAME_LIBRARY_PATH")) {
        // An empty element in LD_LIBRARY_PATH means the current folder to the dynamic loader, so
        // an empty value is treated as unset and no trailing ':' is written.
        if (auto own = non_empty(env, "LD_LIBRARY_PATH")) libraries->append(":").append(*own);
        support::set_environment(env, "LD_LIBRARY_PATH", *libraries);
    }
    // Only presence counts here, unlike in non_empty: a value the player set to nothing is kept.
    if (!support::find_environment(env, "PULSE_PROP_OVERRIDE_application.name")) {
        support::set_environment(env, "PULSE_PROP_OVERRIDE_application.name", "Hollowmere");
    }
    if (!support::find_environment(env, "PIPEWIRE_PROPS")) {
        support::set_environment(env, "PIPEWIRE_PROPS", "{ application.name = \"Hollowmere\" }");
    }
    return env;
}

}  // namespace hml::install
