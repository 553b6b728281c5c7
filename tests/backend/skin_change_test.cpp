/*
 * Checks the two skin changes against a local HTTP server: a PUT or DELETE with the held token,
 * then a GET whose account is the result. The fixture keeps the same session in memory and in
 * session.json, so a test can see whether a failure clears both. The session goes only when the
 * backend's own JSON error says unauthorized, whichever of the two requests it answers.
 */
#include <gtest/gtest.h>

#include "backend/build_api_client.hpp"
#include "backend/skins.hpp"
#include "core/session_store.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::backend {
namespace {

using test::HttpServer;
using test::Reply;

const std::string unauthorized = R"({"error":"unauthorized","message":"expired"})";

class SkinChange : public testing::Test {
  protected:
    // Gives settings and session the same address, as a session of another address would not be
    // sent. One test also calls this by hand to start over.
    void SetUp() override {
        state = core::new_app_state_in(dir.path(), build_api_client(), build_api_client());
        core::Settings s = core::settings_snapshot(*state);
        s.backend_url = server.url();
        state->settings.set(core::normalize_settings(s));
        held = core::Session{"tok", core::unix_now() + 3600, "Steve", server.url()};
        ASSERT_TRUE(core::save_session(held, dir.path()));
        state->session.set(held);
    }
    void answer(std::string method, std::string path, std::string body, int status = 200) {
        // The handler runs after this function has returned, so it captures copies of body and
        // status.
        server.route(method, path, [=](const auto&) { return Reply::json(body, status); });
    }

    HttpServer server;
    test::TempDir dir;
    std::shared_ptr<core::AppState> state;
    core::Session held;
};

TEST_F(SkinChange, SetSendsTheSkinAndAnswersTheFreshAccount) {
    answer("PUT", "/v1/launcher/me/skin", "");
    answer("GET", "/v1/launcher/me", R"({"name":"Steve","skin":{"png":"QUJD"}})");
    auto account = set_skin(*state, "", true);  // an empty png is sent; the backend judges it
    ASSERT_TRUE(account) << account.error().message;
    // An empty png with slim true was sent, yet the result has QUJD and false: it comes from the
    // GET, not from the values sent.
    EXPECT_EQ(account->skin, (Skin{"QUJD", false}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, R"({"png":"","slim":true})");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
}

TEST_F(SkinChange, UnauthorizedClearsTheSessionOnlyFromTheBackend) {
    struct Case {
        const char* what;
        std::string change_body;
        int change_status;
        std::string me_body;
        int me_status;
        bool cleared;
    };
    // A 401 without the JSON error may come from something other than the backend, so it keeps the
    // session, as does any other error code.
    const Case cases[] = {
        {"change refused", unauthorized, 401, "", 200, true},
        {"account refused after the change", "", 200, unauthorized, 401, true},
        {"bare 401", "", 401, "", 200, false},
        {"other backend error", R"({"error":"bad_request","message":"no"})", 400, "", 200, false},
    };
    for (const auto& c : cases) {
        // Brings back the session and the file that the case before may have removed.
        SetUp();
        answer("DELETE", "/v1/launcher/me/skin", c.change_body, c.change_status);
        answer("GET", "/v1/launcher/me", c.me_body, c.me_status);
        EXPECT_FALSE(clear_skin(*state)) << c.what;
        EXPECT_EQ(state->session.get().has_value(), !c.cleared) << c.what;
        EXPECT_EQ(std::filesystem::exists(dir / "session.json"), !c.cleared) << c.what;
    }
}

// The session is dropped from memory only. The file must survive, since a skin change without a
// session clears nothing, unlike logout.
TEST_F(SkinChange, WithoutASessionNothingIsSentOrCleared) {
    state->session.set(std::nullopt);
    EXPECT_EQ(clear_skin(*state).error(), (core::Error{"unauthorized", "", true}));
    EXPECT_EQ(set_skin(*state, "QUJD", false).error(), (core::Error{"unauthorized", "", true}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "session.json"));
}

}  // namespace
}  // namespace hml::backend
