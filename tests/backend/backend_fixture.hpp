// A fake backend on 127.0.0.1 and an application state whose backend address points at it, with short time-outs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "core/app_state.hpp"
#include "support/http_client.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::support {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints.
inline void PrintTo(const Error& e, std::ostream* out) {
    *out << "{" << e.code << ", \"" << e.message << "\", " << (e.backend ? "backend" : "local") << "}";
}
}  // namespace hml::support

namespace hml::core {
inline void PrintTo(const PendingGoogleToken& p, std::ostream* out) {
    *out << "{" << p.id_token << " for " << p.backend << "}";
}
}  // namespace hml::core

namespace hml::test {

inline support::HttpClient short_client(std::chrono::milliseconds total = std::chrono::milliseconds(1500)) {
    // value() throws when no client could be made, so a test never goes on without one.
    return support::HttpClient::create({.user_agent = "hm-launcher/" HML_VERSION,
                                        .connect_timeout = std::chrono::milliseconds(500),
                                        .total_timeout = total,
                                        .drain_time = std::chrono::milliseconds(200)})
        .value();
}

class BackendFixture : public testing::Test {
  protected:
    BackendFixture() {
        // The members are built before this body runs, so the folder and the server's address
        // already exist here.
        state = core::new_app_state_in(dir.path() / "data", short_client(), short_client());
        set_backend(server.url());
    }

    void set_backend(const std::string& url) {
        state->settings.with([&](core::Settings& s) { s.backend_url = url; });
    }
    // Holds (and stores) a session for the current backend address.
    void hold_session(const std::string& token, const std::string& name = "ann") {
        // The session is tied to the address set at this moment; a test that wants another one
        // calls set_backend first.
        core::Session session{token, 4102444800, name, core::settings_snapshot(*state).backend_url};
        // A failed ASSERT leaves just this helper: the session is then not held in memory, and the
        // calling test runs on.
        ASSERT_TRUE(core::save_session(session, state->data_dir));
        state->session.set(session);
    }
    std::optional<std::string> held_token() {
        auto held = state->session.get();
        if (!held) return std::nullopt;
        return held->session;
    }
    bool session_file_exists() { return std::filesystem::exists(state->data_dir / "session.json"); }

    // Destroyed in reverse order: the fixture lets go of the state first, then the server stops,
    // and the folder holding the state's data goes last.
    TempDir dir;
    HttpServer server;
    std::shared_ptr<core::AppState> state;
};

}  // namespace hml::test
