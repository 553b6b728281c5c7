// The Google sign-in end to end: a fake backend, a fake token endpoint, and an opener that plays the browser.
#include "backend/google_login.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

#include "backend/backend_fixture.hpp"
#include "backend/google_browser.hpp"
#include "backend/google_text.hpp"
#include "commands/backend_commands.hpp"
#include "core/settings_commands.hpp"
#include "support/child_process.hpp"
#include "support/lingering_opener.hpp"
#include "support/scoped_env.hpp"
#include "support/url_encoding.hpp"

namespace hml::backend {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::SeenRequest;

constexpr const char* me = R"({"name":"ann","email":"a@b.c","uuid":"u1"})";
constexpr const char* session_out = R"({"session":"tok-2","expiresAt":4102444800,"name":"ann"})";

// "a=1&b=2" as ordered pairs, values decoded.
std::vector<std::pair<std::string, std::string>> split_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    // Each turn cuts off the piece before the next "&". Without one, substr(0, npos) takes the
    // rest and the query becomes empty, which ends the loop. So "a=1&" gives one pair, while
    // "a=1&&b=2" gives an empty pair in the middle.
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        // Only the first "=" divides, so "a=b=c" has the value "b=c". A piece without "=" becomes
        // a key with an empty value. Keys are stored undecoded.
        auto eq = piece.find('=');
        out.emplace_back(std::string(piece.substr(0, eq)),
                         eq == std::string_view::npos ? "" : support::form_url_decode(piece.substr(eq + 1)));
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    }
    return out;
}

std::vector<std::string> keys_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : pairs) keys.push_back(k);
    return keys;
}

// Ties both ends of the PKCE exchange together: the opener from flow() stores the challenge it saw
// in the address, and the /token handler checks the verifier it is sent against it. `google`
// serves as the token endpoint and lends its address to the consent page, which is only compared,
// never fetched; the inherited `server` is the backend.
class GoogleLogin : public test::BackendFixture {
  protected:
    // A client secret left in the developer's environment would add a sixth token field, so it is
    // cleared first. The replies set here are defaults; a test that needs another answer sets the
    // same route again.
    GoogleLogin() {
        ::unsetenv("HML_GOOGLE_CLIENT_SECRET");
        state->endpoints.google_auth = google.url("/o/oauth2/v2/auth");
        state->endpoints.google_token = google.url("/token");
        server.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":"cid 1"})"));
        server.reply("GET", "/v1/launcher/me", Reply::json(me));
        server.reply("POST", "/v1/launcher/google", Reply::json(session_out));
        // The handler reads token_reply when the request comes in, so a test can change that
        // member after construction.
        google.route("POST", "/token", [this](const SeenRequest& r) {
            auto fields = split_query(r.body);
            std::lock_guard lock(mutex);
            token_fields = fields;
            for (const auto& [k, v] : fields) {
                // Hashes the received verifier again and compares it with the stored challenge, as
                // a real token endpoint does for S256.
                if (k == "code_verifier") verifier_matches = code_challenge(v) == challenge;
            }
            return token_reply;
        });
    }
    ~GoogleLogin() override {
        ::unsetenv("HML_GOOGLE_CLIENT_SECRET");
        // The future is empty when no opener started a browser, and waiting on an empty future is
        // undefined, hence the valid() check.
        if (browser.valid()) browser.wait();
    }

    // The opener: checks the address, then (in the background, as a browser would) sends each of `redirects`
    // to the redirect address, "{state}" replaced by the state it was given.
    GoogleFlow flow(std::vector<std::string> redirects, LoopbackLimits limits = {.wait = 5s, .read = 2s}) {
        // The redirects are captured by copy because the opener runs after flow() has returned. An
        // empty list makes a browser that never answers.
        return {.open_url = [this, redirects](const std::string& url) -> core::Result<void> {
                    ++opened;
                    auto q = url.find('?');
                    EXPECT_EQ(url.substr(0, q), google.url("/o/oauth2/v2/auth"));
                    EXPECT_NE(url.find("&scope=openid%20email&"), std::string::npos);
                    auto params = split_query(url.substr(q + 1));
                    // The order is compared as well as the names, because the checks below pick
                    // parameters by index.
                    EXPECT_EQ(keys_of(params),
                              (std::vector<std::string>{"response_type", "scope", "code_challenge_method", "client_id",
                                                        "redirect_uri", "code_challenge", "state"}));
                    // An EXPECT does not stop the function, and an ASSERT cannot be used where a
                    // value is returned, so this return keeps the indexes below in range.
                    if (params.size() != 7) return {};
                    EXPECT_EQ(params[0].second, "code");
                    EXPECT_EQ(params[2].second, "S256");
                    EXPECT_EQ(params[3].second, "cid 1");
                    const std::string& redirect = params[4].second;
                    EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u);
                    // A SHA-256 digest has 32 bytes, and 256 bits at 6 bits a character round up
                    // to 43 base64url characters without padding.
                    EXPECT_EQ(params[5].second.size(), 43u);
                    EXPECT_EQ(params[6].second.size(), 43u);
                    {
                        // The /token handler reads the challenge on another thread. It is stored
                        // before the browser starts, so it is in place when the code is exchanged.
                        std::lock_guard lock(mutex);
                        challenge = params[5].second;
                    }
                    auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
                    std::string st = params[6].second;
                    // The redirects are sent from another thread so that the opener can return and
                    // the sign-in can go on to answer them. Assigning over the future of an
                    // earlier sign-in blocks until that browser has finished.
                    browser = std::async(std::launch::async, [port, st, redirects] {
                        for (std::string target : redirects) {
                            if (auto at = target.find("{state}"); at != std::string::npos) {
                                // 7 is the length of "{state}". A target without the placeholder
                                // goes out unchanged, which is how a wrong state is sent.
                                target.replace(at, 7, st);
                            }
                            test::exchange_raw(port, test::get_request(target), 3s);
                        }
                    });
                    return {};
                },
                .limits = limits};
    }

    // A pending id token of the fake backend's address.
    core::PendingGoogleToken pending_here(std::string id_token) { return {std::move(id_token), server.url()}; }

    // A sign-in also asks the backend for its config and the account, so the posts that carry an
    // id token are picked out here, in the order of the request log.
    std::vector<SeenRequest> google_posts() {
        std::vector<SeenRequest> out;
        for (auto& r : server.requests()) {
            if (r.path == "/v1/launcher/google") out.push_back(r);
        }
        return out;
    }

    test::HttpServer google;
    // Guards challenge, token_fields and verifier_matches, which the opener, the token handler and
    // the test body touch from different threads. token_reply and opened are not under it; tests
    // change them between sign-ins.
    std::mutex mutex;
    std::string challenge;
    std::vector<std::pair<std::string, std::string>> token_fields;
    bool verifier_matches = false;
    Reply token_reply = Reply::json(R"({"access_token":"at","expires_in":3599,"id_token":"idt-1"})");
    std::future<void> browser;
    // Counts opener calls. Tests set it back to 0 before a sign-in to tell whether that one used
    // the browser.
    int opened = 0;
};

TEST_F(GoogleLogin, SignsInWithTheFiveAndTheSixFieldTokenForm) {
    // Both passes share one state, so the second starts with the session of the first already
    // held. The secret has a blank and a slash, which shows that it is form-encoded on the way
    // out.
    for (bool with_secret : {false, true}) {
        SCOPED_TRACE(with_secret);
        if (with_secret) ::setenv("HML_GOOGLE_CLIENT_SECRET", "s3 cr/t", 1);
        // The favicon request must be refused without ending the wait. The code then arrives as
        // "4%2F0Ab+c", is decoded to "4/0Ab c", and must reach the token endpoint with that same
        // value.
        auto account = google_login(*state, flow({"/favicon.ico", "/?code=4%2F0Ab+c&state={state}"}), std::nullopt);
        ASSERT_TRUE(account) << account.error().code << " " << account.error().message;
        EXPECT_EQ(account->name, "ann");
        EXPECT_EQ(held_token(), "tok-2");
        // Held to the end of the pass and released before the next sign-in, whose token handler
        // takes the same mutex.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(verifier_matches);
        std::vector<std::string> keys{"grant_type", "code", "client_id", "redirect_uri", "code_verifier"};
        if (with_secret) keys.push_back("client_secret");
        // Has to stop the test on a mismatch, since the fields are then read by index; the secret
        // comes last, at index 5.
        ASSERT_EQ(keys_of(token_fields), keys);
        EXPECT_EQ(token_fields[0].second, "authorization_code");
        EXPECT_EQ(token_fields[1].second, "4/0Ab c");
        EXPECT_EQ(token_fields[2].second, "cid 1");
        if (with_secret) {
            EXPECT_EQ(token_fields[5].second, "s3 cr/t");
        }
    }
    auto posts = google_posts();
    // One post for each pass. Only the first is checked for a missing authorization header, as no
    // session was held at that time.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body, R"({"idToken":"idt-1","name":null})");
    EXPECT_FALSE(posts[0].header("authorization"));
}

// An error status whose body never ends: the exchange does not wait for it.
Reply stalled(int status) {
    Reply r = Reply::text(std::string(1000, 'x'), status);
    r.cut_body_after = 10;
    r.stall_after_cut = 5s;
    return r;
}

// An absent token_reply leaves the one already in the fixture. That suits the cancelled case,
// which ends before any exchange.
struct FailCase {
    const char* label;
    std::vector<std::string> redirects;
    std::optional<Reply> token_reply;
    core::Error expected;
};

TEST_F(GoogleLogin, FailuresBeforeTheBackendKeepThePendingToken) {
    // The first case sends a code with a wrong state before the error, so it also shows that the
    // code is passed over. The last two differ in kind: valid JSON without the field gives
    // "google_unavailable", a body that is not JSON gives "network".
    const std::vector<FailCase> cases{
        {"error redirect",
         {"/?code=x&state=wrong", "/?error=access_denied&state={state}"},
         {},
         {"google_cancelled", ""}},
        {"token 400",
         {"/?code=c&state={state}"},
         Reply::text("bad code c", 400),
         {"google_unavailable", "token exchange: HTTP 400 Bad Request"}},
        {"token 400 whose body stalls",
         {"/?code=c&state={state}"},
         stalled(400),
         {"google_unavailable", "token exchange: HTTP 400 Bad Request"}},
        {"no id_token", {"/?code=c&state={state}"}, Reply::json("{}"), {"google_unavailable", "no id_token"}},
        {"token body not json",
         {"/?code=c&state={state}"},
         Reply::text("<html>"),
         {"network", "error decoding response body"}},
    };
    // Set once, before the loop, because every case must leave it untouched. No name is given, so
    // it is not used up in place of a browser sign-in either.
    state->pending_google_token.set(pending_here("old"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.token_reply) token_reply = *c.token_reply;
        auto result = google_login(*state, flow(c.redirects), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(state->pending_google_token.get(), pending_here("old"));
    }
    EXPECT_TRUE(google_posts().empty());
}

// In the raw string the backslashes reach the wire as JSON escapes and decode to a real line
// break, which would split a header carrying the token. The whole reply is refused, so nothing is
// held in memory or written to disk.
TEST_F(GoogleLogin, ASessionTokenWithAControlCharacterDoesNotDecode) {
    server.reply("POST", "/v1/launcher/google",
                 Reply::json(R"({"session":"tok\r\nX-Injected: 1","expiresAt":4102444800,"name":"ann"})"));
    auto result = google_login(*state, flow({"/?code=c&state={state}"}), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::error_new("network", "error decoding response body"));
    EXPECT_EQ(held_token(), std::nullopt);
    EXPECT_FALSE(session_file_exists());
}

TEST_F(GoogleLogin, ShortTimeOutNoBrowserAndMissingClientId) {
    // The only redirect has the wrong state and is refused, so the 300 ms wait runs out. The
    // message "timed out" tells this from a refusal by the user, which has the same code and an
    // empty message.
    auto result = google_login(*state, flow({"/?code=x&state=wrong"}, {.wait = 300ms, .read = 100ms}), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::error_new("google_cancelled", "timed out"));

    // The opener's own code "io" is replaced by "google_unavailable", while its message is passed
    // on.
    GoogleFlow no_browser{.open_url = [](const std::string&) -> core::Result<void> {
        return std::unexpected(core::error_new("io", "no opener found"));
    }};
    EXPECT_EQ(google_login(*state, no_browser, std::nullopt).error(),
              core::error_new("google_unavailable", "no opener found"));

    // Without googleClientId the sign-in has to fail before it opens anything. The first sign-in
    // above was already counted, so the counter is reset.
    server.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true})"));
    opened = 0;
    result = google_login(*state, flow({}), std::nullopt);
    EXPECT_EQ(result.error(), core::error_new("google_unavailable", "not configured"));
    EXPECT_EQ(opened, 0);
}

TEST_F(GoogleLogin, NameRequiredThenANameSendsThePendingTokenWithoutTheBrowser) {
    server.reply("POST", "/v1/launcher/google",
                 Reply::json(R"({"error":"name_required","message":"pick a nick"})", 409));
    auto first = google_login(*state, flow({"/?code=c&state={state}"}), std::nullopt);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, "name_required");
    // The token is kept together with the backend's address, so that a second call with a name can
    // send it again.
    EXPECT_EQ(state->pending_google_token.get(), pending_here("idt-1"));

    server.reply("POST", "/v1/launcher/google", Reply::json(session_out));
    opened = 0;
    // The name is trimmed to "ann" before it is posted. The flow has no redirects, so a sign-in
    // that did open the browser would time out instead of succeeding.
    auto second = google_login(*state, flow({}), "  ann \t");
    ASSERT_TRUE(second);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(state->pending_google_token.get(), std::nullopt);
    auto posts = google_posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].body, R"({"idToken":"idt-1","name":"ann"})");
}

TEST_F(GoogleLogin, OtherBackendErrorsDropThePendingToken) {
    // The second member is what must be held afterwards: "conflict" and "bad_request" keep the new
    // idt-1, the 403 and the 503 leave nothing. "old" is put back before each case, so a token
    // that was never replaced would show.
    const std::vector<std::pair<Reply, std::optional<core::PendingGoogleToken>>> cases{
        {Reply::json(R"({"error":"conflict","message":"taken"})", 409), pending_here("idt-1")},
        {Reply::json(R"({"error":"bad_request","message":"bad"})", 400), pending_here("idt-1")},
        {Reply::json(R"({"error":"forbidden","message":"no"})", 403), std::nullopt},
        {Reply::text("down", 503), std::nullopt},
    };
    for (const auto& [reply, pending] : cases) {
        server.reply("POST", "/v1/launcher/google", reply);
        state->pending_google_token.set(pending_here("old"));
        auto result = google_login(*state, flow({"/?code=c&state={state}"}), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(state->pending_google_token.get(), pending) << result.error().code;
    }
}

// Another backend for the address to move to, answering as the first one does.
void serve_as_backend(test::HttpServer& backend) {
    // Only the backend routes are repeated here. The token endpoint stays on `google`, whatever
    // the backend address is.
    backend.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":"cid 1"})"));
    backend.reply("GET", "/v1/launcher/me", Reply::json(me));
    backend.reply("POST", "/v1/launcher/google", Reply::json(session_out));
}

TEST_F(GoogleLogin, AReplyArrivingAfterTheAddressChangedLeavesNoTokenForTheNewAddress) {
    // The gate holds back the backend's reply. Once wait_arrivals(1) returns, the id token has
    // been posted but not answered, so the change of address falls exactly between request and
    // reply.
    auto gate = std::make_shared<test::Gate>();
    Reply name_required = Reply::json(R"({"error":"name_required","message":"pick a nick"})", 409);
    name_required.hold = gate;
    server.reply("POST", "/v1/launcher/google", name_required);
    auto first = std::async(std::launch::async,
                            [&] { return google_login(*state, flow({"/?code=c&state={state}"}), std::nullopt); });
    ASSERT_TRUE(gate->wait_arrivals(1));
    test::HttpServer other;
    serve_as_backend(other);
    core::Settings moved = core::settings_snapshot(*state);
    moved.backend_url = other.url();
    ASSERT_TRUE(core::save_settings(*state, moved));
    gate->open();
    // The caller still gets the old backend's answer; only the pending token is dropped.
    EXPECT_EQ(first.get().error().code, "name_required");
    EXPECT_EQ(state->pending_google_token.get(), std::nullopt);

    // The nick goes to the new address with a token of its own sign-in, never with the old address's token.
    token_reply = Reply::json(R"({"id_token":"idt-2"})");
    opened = 0;
    auto second = google_login(*state, flow({"/?code=c&state={state}"}), "ann");
    ASSERT_TRUE(second) << second.error().code;
    // With a pending token for this address the name alone would have been enough and the count
    // would be 0.
    EXPECT_EQ(opened, 1);
    auto posts = other.requests();
    ASSERT_EQ(posts.size(), 3u);  // config, google, me
    EXPECT_EQ(posts[1].body, R"({"idToken":"idt-2","name":"ann"})");
}

TEST_F(GoogleLogin, APendingTokenOfAnotherAddressIsNotSent) {
    test::HttpServer other;
    serve_as_backend(other);
    // This token is bound to the first server's address. Had the address stayed the same, the name
    // passed below would have sent it without a browser.
    state->pending_google_token.set(pending_here("idt-old"));
    set_backend(other.url());
    auto result = google_login(*state, flow({"/?code=c&state={state}"}), "ann");
    ASSERT_TRUE(result) << result.error().code;
    EXPECT_EQ(opened, 1);  // the browser ran for this address
    for (const auto& seen : other.requests()) EXPECT_EQ(seen.body.find("idt-old"), std::string::npos);
    EXPECT_TRUE(google_posts().empty());
}

// The desktop's own road: xdg-open hands the address to a browser it runs in the foreground and stays with it. The
// sign-in goes on waiting for the redirect and ends signed in, and the browser is left open.
TEST_F(GoogleLogin, AnOpenerThatStaysWithTheBrowserStillSignsIn) {
    test::TempDir desktop;
    test::ScopedPath path{desktop / "bin"};
    const std::string url_file = (desktop / "url").string();
    // The script writes the address to a ".new" file and then renames it. A rename within one
    // directory is atomic, so once the file exists it is complete.
    test::LingeringOpener xdg_open(
        desktop / "bin", "printf '%s' \"$1\" > '" + url_file + ".new' && mv '" + url_file + ".new' '" + url_file + "'");
    // This entry point takes no flow, so it looks for xdg-open itself and finds the script through
    // the changed PATH. It runs on its own thread because the test body plays the browser.
    auto signing_in = std::async(std::launch::async, [this] { return commands::google_login(*state, std::nullopt); });
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(url_file); }, 10s, 20ms));
    const std::string url = test::read_bytes(url_file);
    std::string port, st;
    for (const auto& [key, value] : split_query(url.substr(url.find('?') + 1))) {
        if (key == "redirect_uri") port = value.substr(value.rfind(':') + 1);
        if (key == "state") st = value;
    }
    test::exchange_raw(static_cast<std::uint16_t>(std::stoi(port)), test::get_request("/?code=c&state=" + st), 3s);
    // A sign-in that waited for the opener to exit would not be ready here, since the script is
    // still running.
    ASSERT_EQ(signing_in.wait_for(30s), std::future_status::ready);
    auto result = signing_in.get();
    ASSERT_TRUE(result) << result.error().code << " " << result.error().message;
    EXPECT_EQ((*result)["name"], "ann");
    EXPECT_EQ(held_token(), "tok-2");
    EXPECT_TRUE(xdg_open.alive()) << "the browser was closed";
}

}  // namespace
}  // namespace hml::backend
