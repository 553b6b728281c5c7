/*
 * Runs the sign-in, account, sign-out, registration, password reset, status and config commands
 * against a local HTTP server, then checks the request sent, the result and the session held in
 * memory and on disk. The fixture sets default replies and a test replaces those it needs. For
 * races, the command runs on a second thread while a gate holds its reply; the test waits for the
 * request, changes the state and opens the gate. Two rules recur: a session is sent only to the
 * address it belongs to, and the end of an old request leaves a newer session alone.
 */
#include <gtest/gtest.h>

#include <future>

#include "backend/held_session.hpp"
#include "backend_fixture.hpp"
#include "commands/backend_commands.hpp"
#include "support/library_text.hpp"

namespace hml::commands {
namespace {

using test::BackendFixture;
using test::Reply;

constexpr const char* session_out = R"({"session":"tok-2","expiresAt":4102444800,"name":"ann"})";
// This reply has no slim, while me_out has it as false, so a match proves that the account was
// decoded and written again rather than passed through.
constexpr const char* me_reply = R"({"name":"ann","email":"a@b.c","uuid":"u1","skin":{"png":"AA=="}})";
constexpr const char* me_out = R"({"name":"ann","email":"a@b.c","uuid":"u1","skin":{"png":"AA==","slim":false}})";

// Sets up a backend where each sign-in succeeds, so a test needs to name only the reply that
// differs.
class Commands : public BackendFixture {
  protected:
    Commands() {
        server.reply("GET", "/v1/launcher/me", Reply::json(me_reply));
        server.reply("POST", "/v1/launcher/login", Reply::json(session_out));
        server.reply("POST", "/v1/launcher/register/confirm", Reply::json(session_out));
        // These four replies are not JSON, so their commands can succeed only by leaving the body
        // undecoded.
        for (const char* path : {"/v1/launcher/register/start", "/v1/launcher/password/reset/start",
                                 "/v1/launcher/password/reset/confirm", "/v1/launcher/logout"}) {
            server.reply("POST", path, Reply::text("whatever"));
        }
    }
    // Folds a result into one string. The error message is dropped here, so tests that care about
    // it compare the error itself.
    std::string answer(const core::Result<Json>& result) {
        return result ? result->dump() : "error " + result.error().code;
    }
};

TEST_F(Commands, EachCommandSendsItsExactRequest) {
    // A Google token is left pending for this backend, so that the end of the test can show that a
    // sign-in removes it.
    state->pending_google_token.set(core::PendingGoogleToken{"g-token", server.url()});
    struct Row {
        std::function<std::string()> run;
        const char* path;
        const char* body;
        const char* result;
    };
    // Names, addresses and codes lose the blanks at both ends, but a password goes out as typed,
    // so "  pw  " keeps its four. Bodies are compared as text, so the order of the keys counts: it
    // is alphabetical.
    std::vector<Row> rows{
        {[&] {
             // The blanks include a no-break space (C2 A0) and an ideographic space (E3 80 80).
             // The literal is split because a hex escape takes all hex digits that follow, and the
             // a of ann would become part of \xA0.
             return answer(login(*state,
                                 " \xC2\xA0"
                                 "ann\xE3\x80\x80",
                                 "  pw  "));
         },
         "/v1/launcher/login", R"({"login":"ann","password":"  pw  "})", me_out},
        {[&] { return answer(register_confirm(*state, " a@b.c ", "123456\n")); }, "/v1/launcher/register/confirm",
         R"({"code":"123456","email":"a@b.c"})", me_out},
        {[&] { return register_start(*state, " ann ", "\ta@b.c", " pw") ? "null" : "error"; },
         "/v1/launcher/register/start", R"({"email":"a@b.c","name":"ann","password":" pw"})", "null"},
        {[&] { return reset_start(*state, "a@b.c ") ? "null" : "error"; }, "/v1/launcher/password/reset/start",
         R"({"email":"a@b.c"})", "null"},
        {[&] { return reset_confirm(*state, "a@b.c", " 12 ", "new pw ") ? "null" : "error"; },
         "/v1/launcher/password/reset/confirm", R"({"code":"12","email":"a@b.c","password":"new pw "})", "null"},
    };
    for (const auto& row : rows) {
        // The count before the run is the index of the row's first request. The last request would
        // be the wrong one to look at, since a sign-in sends a GET for the account after its POST.
        std::size_t before = server.requests().size();
        EXPECT_EQ(row.run(), row.result) << row.path;
        auto seen = server.requests().at(before);
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, row.path);
        EXPECT_EQ(seen.body, row.body);
        EXPECT_EQ(seen.header("content-type"), "application/json");
        EXPECT_EQ(seen.header("authorization"), std::nullopt);
    }
    // The two sign-ins asked for the account with the new token, and stored it.
    auto seen = server.requests();
    // Five commands send one request each and the two sign-ins a second one, which makes seven.
    // Index 1 is therefore the account request of the first sign-in.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[1].target, "/v1/launcher/me");
    EXPECT_EQ(seen[1].header("authorization"), "Bearer tok-2");
    EXPECT_EQ(held_token(), "tok-2");
    EXPECT_EQ(state->pending_google_token.get(), std::nullopt);
    auto stored = core::load_session(state->data_dir, server.url());
    ASSERT_TRUE(stored);
    // Token, expiry and name come from the reply; the address is added to them, which ties the
    // session to this backend.
    EXPECT_EQ(*stored, (core::Session{"tok-2", 4102444800, "ann", server.url()}));
}

// A refused sign-in leaves the earlier session in place, and the backend's own code and message
// reach the caller unchanged.
TEST_F(Commands, SignInFailuresStoreNothing) {
    hold_session("tok-1");
    server.reply("POST", "/v1/launcher/login", Reply::json(R"({"error":"bad_credentials","message":"no"})", 401));
    EXPECT_EQ(login(*state, "ann", "pw").error(), (core::Error{"bad_credentials", "no", true}));
    EXPECT_EQ(held_token(), "tok-1");
    server.reply("POST", "/v1/launcher/register/start", Reply::json(R"({"error":"conflict","message":"taken"})", 409));
    EXPECT_EQ(register_start(*state, "a", "b", "c").error(), (core::Error{"conflict", "taken", true}));
    EXPECT_EQ(held_token(), "tok-1");
}

// The token later becomes part of the Authorization header, where a line break would end the line.
// A reply with such a token is refused as a whole, as if it could not be decoded, and the old
// session stays.
TEST_F(Commands, ASessionTokenWithAControlCharacterDoesNotDecode) {
    hold_session("tok-1");
    // As JSON escapes: CR LF, LF, NUL, tab, unit separator, DEL.
    for (const char* token : {R"(a\r\nX-Injected: 1)", R"(a\n)", R"(\u0000a)", R"(a\tb)", R"(a\u001f)", "a\x7f"}) {
        SCOPED_TRACE(token);
        // The raw strings keep their backslashes, so it is the JSON reader that turns \r\n into
        // control characters. DEL is put in as a raw byte, because JSON allows it without an
        // escape.
        std::string out = std::string(R"({"session":")") + token + R"(","expiresAt":4102444800,"name":"ann"})";
        server.reply("POST", "/v1/launcher/login", Reply::json(out));
        server.reply("POST", "/v1/launcher/register/confirm", Reply::json(out));
        auto refused = std::unexpected(core::error_new("network", "error decoding response body"));
        EXPECT_EQ(login(*state, "ann", "pw"), refused);
        EXPECT_EQ(register_confirm(*state, "a@b.c", "1"), refused);
        EXPECT_EQ(held_token(), "tok-1");
    }
    server.reply("POST", "/v1/launcher/login",
                 Reply::json(R"({"session":"a b~\u00e9","expiresAt":4102444800,"name":"ann"})"));
    EXPECT_TRUE(login(*state, "ann", "pw"));  // blanks and text beyond ASCII are no control characters
    EXPECT_EQ(held_token(), "a b~\xC3\xA9");
}

// The session is stored before the account is asked for. If that second request fails, the command
// gives an error but the user is signed in, and a later account call works without a new login.
TEST_F(Commands, AFailedAccountFetchAfterSignInKeepsTheNewSession) {
    server.reply("GET", "/v1/launcher/me", Reply::text("", 502));
    EXPECT_EQ(login(*state, "ann", "pw").error(), core::error_new("network", "HTTP 502 Bad Gateway"));
    EXPECT_EQ(held_token(), "tok-2");
    server.reply("GET", "/v1/launcher/me", Reply::json(me_reply));
    EXPECT_EQ(answer(account(*state)), me_out);
}

// When the session cannot be written to disk it is not held in memory either, so a failed sign-in
// leaves no session that would be gone after a restart.
TEST_F(Commands, AnUnwritableDataDirectoryFailsTheSignIn) {
    test::write_bytes(state->data_dir, "a file where the directory should be");  // unwritable even for root
    EXPECT_EQ(login(*state, "ann", "pw").error().code, "io");
    EXPECT_EQ(held_token(), std::nullopt);
}

// Null means signed out: there is no session, or the backend itself has refused it, which also
// clears it. Other failures come back as errors and keep the session, so that a broken connection
// signs nobody out.
TEST_F(Commands, AccountThreeWays) {
    EXPECT_EQ(answer(account(*state)), "null");  // no session: nothing sent
    EXPECT_TRUE(server.requests().empty());

    hold_session("tok-1");
    server.reply("GET", "/v1/launcher/me", Reply::json(R"({"error":"unauthorized","message":""})", 401));
    EXPECT_EQ(answer(account(*state)), "null");
    EXPECT_EQ(held_token(), std::nullopt);
    EXPECT_FALSE(session_file_exists());
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer tok-1");

    hold_session("tok-1");
    server.reply("GET", "/v1/launcher/me", Reply::text("", 401));  // not the backend's word: kept
    EXPECT_EQ(account(*state).error(), core::error_new("network", "HTTP 401 Unauthorized"));
    // The address is changed before the session is held. The other way round the session would
    // belong to another address, and account would answer null without trying to connect.
    set_backend("http://127.0.0.1:1");
    hold_session("tok-1");
    EXPECT_EQ(account(*state).error(), core::error_new("network", hml::test::curl_text(CURLE_COULDNT_CONNECT)));
    EXPECT_EQ(held_token(), "tok-1");
    EXPECT_TRUE(session_file_exists());
}

TEST_F(Commands, LogoutNeverFails) {
    EXPECT_TRUE(logout(*state));  // no session: nothing sent, the file is removed anyway
    EXPECT_TRUE(server.requests().empty());
    // Nothing can be reached at this address, yet the session and its file go: the local sign-out
    // does not depend on the request.
    set_backend("http://127.0.0.1:1");
    hold_session("tok-1");
    EXPECT_TRUE(logout(*state));
    EXPECT_EQ(held_token(), std::nullopt);
    EXPECT_FALSE(session_file_exists());
    set_backend(server.url());
    hold_session("tok-1");
    EXPECT_TRUE(logout(*state));
    // Index 0 is right although this is the third sign-out, as the first sent nothing and the
    // second went to the unreachable address.
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.target, "/v1/launcher/logout");
    EXPECT_EQ(seen.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(seen.body, "");
    EXPECT_EQ(seen.header("content-type"), std::nullopt);  // an empty body is no form
    EXPECT_EQ(held_token(), std::nullopt);
}

// The 401 answers tok-1, but tok-2 is held by the time it arrives. The command still answers null
// for its own request; clearing without comparing the sessions would sign the user out of the new
// one.
TEST_F(Commands, ALateUnauthorizedKeepsANewerSession) {
    hold_session("tok-1");
    auto gate = std::make_shared<test::Gate>();
    Reply refused = Reply::json(R"({"error":"unauthorized","message":""})", 401);
    refused.hold = gate;
    server.reply("GET", "/v1/launcher/me", refused);
    // The launch policy is needed: by default the call may be deferred until get(), and the wait
    // below would look for a request that was not yet sent.
    auto late = std::async(std::launch::async, [&] { return account(*state); });
    // Once the request has arrived, the command has already taken tok-1. Without this wait the new
    // session could be stored first and tok-2 would be sent.
    ASSERT_TRUE(gate->wait_arrivals(1));
    hold_session("tok-2");  // a sign-in stored a new session meanwhile
    gate->open();
    EXPECT_EQ(answer(late.get()), "null");
    EXPECT_EQ(held_token(), "tok-2");
    EXPECT_TRUE(session_file_exists());
}

// The sign-in runs from start to end while the sign-out of tok-1 still waits for its reply. The
// sign-out then succeeds, but must leave both tok-2 and its file alone.
TEST_F(Commands, ASlowSignOutKeepsANewerSession) {
    hold_session("tok-1");
    auto gate = std::make_shared<test::Gate>();
    Reply slow = Reply::text("");
    slow.hold = gate;
    server.reply("POST", "/v1/launcher/logout", slow);
    auto out = std::async(std::launch::async, [&] { return logout(*state); });
    ASSERT_TRUE(gate->wait_arrivals(1));
    EXPECT_EQ(answer(login(*state, "ann", "pw")), me_out);
    gate->open();
    EXPECT_TRUE(out.get());
    EXPECT_EQ(held_token(), "tok-2");
    EXPECT_TRUE(core::load_session(state->data_dir, server.url()));
}

// The token in the held reply was issued by the old address, and the setting has moved on before
// it arrives. The command fails with a network error and stores the token neither in memory nor on
// disk.
TEST_F(Commands, ASignInThatOutlivesItsBackendAddressIsDropped) {
    auto gate = std::make_shared<test::Gate>();
    Reply slow = Reply::json(session_out);
    slow.hold = gate;
    server.reply("POST", "/v1/launcher/login", slow);
    auto in = std::async(std::launch::async, [&] { return login(*state, "ann", "pw"); });
    ASSERT_TRUE(gate->wait_arrivals(1));
    test::HttpServer other;
    set_backend(other.url());
    gate->open();
    EXPECT_EQ(in.get().error().code, "network");
    EXPECT_EQ(held_token(), std::nullopt);
    EXPECT_FALSE(session_file_exists());
    EXPECT_TRUE(other.requests().empty());  // the token went nowhere
}

TEST_F(Commands, ASessionIsSentOnlyToItsOwnAddress) {
    test::HttpServer other;  // the address the setting has moved to; it would take anything
    other.fallback([](const test::SeenRequest&) { return Reply::json(me_reply); });
    struct Row {
        const char* command;
        std::function<std::string()> run;
        const char* result;
        bool kept;  // the held session and its file stay
    };
    // With a session of another address, account answers as if signed out and the skin changes
    // fail as unauthorized, all without a request. Only logout removes the session, and it does so
    // without sending the token.
    const std::vector<Row> rows{
        {"account", [&] { return answer(account(*state)); }, "null", true},
        {"set_skin", [&] { return answer(set_skin(*state, "QUJD", false)); }, "error unauthorized", true},
        {"clear_skin", [&] { return answer(clear_skin(*state)); }, "error unauthorized", true},
        {"logout", [&] { return logout(*state) ? "null" : "error"; }, "null", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        // Each row starts afresh, since logout takes the session away. The address goes back
        // first, so that the new session belongs to server and not to other.
        set_backend(server.url());
        hold_session("tok-1");
        set_backend(other.url());  // as the address change does, before the session of the new address is read
        EXPECT_EQ(row.run(), row.result);
        EXPECT_EQ(held_token(), row.kept ? std::optional<std::string>("tok-1") : std::nullopt);
        EXPECT_EQ(session_file_exists(), row.kept);
    }
    EXPECT_TRUE(other.requests().empty());
    EXPECT_TRUE(server.requests().empty());

    // Once a command has its session, a change of the address does not send the token to the new one.
    set_backend(server.url());
    hold_session("tok-1");
    auto gate = std::make_shared<test::Gate>();
    Reply slow = Reply::text("");
    slow.hold = gate;
    server.reply("PUT", "/v1/launcher/me/skin", slow);
    auto change = std::async(std::launch::async, [&] { return answer(set_skin(*state, "QUJD", false)); });
    ASSERT_TRUE(gate->wait_arrivals(1));
    set_backend(other.url());
    gate->open();
    // The fallback of other would give the same account, so this text alone does not tell which
    // address was asked; the request checks below do.
    EXPECT_EQ(change.get(), me_out);
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-1");  // GET /me at the same address
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(Commands, ASignOutWithoutASessionKeepsASignInStoredMeanwhile) {
    // What logout does without a session, with the copy of the held session it took before a sign-in stored one.
    std::optional<core::Session> seen = state->session.get();
    EXPECT_EQ(answer(login(*state, "ann", "pw")), me_out);
    // The race is played in order on one thread. The copy is empty and the held session is now
    // tok-2, so the two differ and nothing is cleared.
    backend::clear_session_if_unchanged(*state, seen);
    EXPECT_EQ(held_token(), "tok-2");
    EXPECT_TRUE(core::load_session(state->data_dir, server.url()));

    // Nothing stored since the copy: the file goes, as logout without a session always removes it.
    state->session.set(std::nullopt);
    // Only the session in memory was dropped above, so the file from the sign-in is still there
    // for logout to remove.
    EXPECT_TRUE(logout(*state));
    EXPECT_FALSE(session_file_exists());
    EXPECT_EQ(server.requests().size(), 2u);  // the sign-in and its GET /me; the sign-out sent nothing
}

// Any failure becomes an empty list. One bad element loses the good one beside it, and a 500 is
// refused even though its body is a valid list.
TEST_F(Commands, ServerStatusGivesTheListOrNothing) {
    struct Row {
        Reply reply;
        const char* result;
    };
    for (const auto& [reply, result] : std::vector<Row>{
             {Reply::json(R"([{}])"),
              R"([{"id":"","online":false,"players":[],"count":0,"max":0,"nextRestart":null}])"},
             {Reply::json(R"([{"id":"s","online":true,"players":["a"],"count":1,"max":9,"nextRestart":5}])"),
              R"([{"id":"s","online":true,"players":["a"],"count":1,"max":9,"nextRestart":5}])"},
             {Reply::json(R"([{}, {"online":"yes"}])"), "[]"},
             {Reply::json("{}"), "[]"},
             {Reply::json("[]", 500), "[]"},
             {Reply::text("<html>", 200), "[]"},
             {Reply::closed(), "[]"},
         }) {
        server.reply("GET", "/v1/status", reply);
        EXPECT_EQ(answer(server_status(*state)), result);
    }
    set_backend("http://127.0.0.1:1");
    EXPECT_EQ(answer(server_status(*state)), "[]");
}

// Unlike server_status, this command reports its failure. A JSON error body supplies code and
// message; for other text, such as "down", the error names the HTTP status instead.
TEST_F(Commands, BackendConfigPassesItsFailureOn) {
    server.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":false})"));
    EXPECT_EQ(answer(backend_config(*state)), R"({"allowRegister":false,"googleClientId":null})");
    server.reply("GET", "/v1/launcher/config", Reply::text("down", 503));
    EXPECT_EQ(backend_config(*state).error(), core::error_new("network", "HTTP 503 Service Unavailable"));
    server.reply("GET", "/v1/launcher/config", Reply::json(R"({"error":"maintenance","message":"later"})", 503));
    EXPECT_EQ(backend_config(*state).error(), (core::Error{"maintenance", "later", true}));
}

}  // namespace
}  // namespace hml::commands
