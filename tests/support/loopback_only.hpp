// Keeps tests off the network: the outside hosts of an AppState pointed at one loopback address, and a check that
// every host it names is on 127.0.0.1 (or "localhost", or [::1]).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/app_state.hpp"

namespace hml::test {

// Every outside host at `base` ("http://127.0.0.1:<port>", a fake or a closed port), each under a path of its own.
inline core::Endpoints loopback_endpoints(const std::string& base) {
    core::Endpoints e;
    e.runtime_api = base + "/runtime";
    e.version_manifest = base + "/version_manifest_v2.json";
    e.asset_store = base + "/assets";
    e.library_repository = base + "/libraries/";
    e.neoforge_repository = base;
    e.google_auth = base + "/google/auth";
    e.google_token = base + "/google/token";
    return e;
}

// The host of "scheme://host[:port]/...", without brackets; empty when the text has no "://".
inline std::string url_host(std::string_view url) {
    auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    url.remove_prefix(start + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (url.starts_with('[')) return std::string(url.substr(1, url.find(']') - 1));
    return std::string(url.substr(0, url.find(':')));
}

inline bool is_loopback_url(std::string_view url) {
    std::string host = url_host(url);
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// Success when the backend address and every outside host of `state` are loopback addresses.
inline testing::AssertionResult names_only_loopback(core::AppState& state) {
    static_assert(sizeof(core::Endpoints) == 7 * sizeof(std::string), "a new outside host belongs in this list");
    const core::Endpoints& e = state.endpoints;
    const std::pair<const char*, std::string> urls[] = {
        {"backendUrl", core::settings_snapshot(state).backend_url},
        {"runtime_api", e.runtime_api},
        {"version_manifest", e.version_manifest},
        {"asset_store", e.asset_store},
        {"library_repository", e.library_repository},
        {"neoforge_repository", e.neoforge_repository},
        {"google_auth", e.google_auth},
        {"google_token", e.google_token},
    };
    for (const auto& [name, url] : urls) {
        if (!is_loopback_url(url)) return testing::AssertionFailure() << name << " leaves the machine: " << url;
    }
    return testing::AssertionSuccess();
}

}  // namespace hml::test
