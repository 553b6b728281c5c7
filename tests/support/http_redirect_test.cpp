/*
 * Checks which redirects the client follows, what it carries along, and how it bounds a response
 * body. The policy is tested first as plain functions, redirect_allowed, is_loopback_address and
 * RedirectGuard::origin_of, and then through transfers between two local servers whose ports make
 * them separate origins. One server also plays a forward proxy, so that the connected address and
 * the host named in the URL disagree. Refusals are checked from both sides: the error the client
 * reports and the absence of a new request at the target.
 */
#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/http_server.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_locale.hpp"

namespace hml::support {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::Reply;

// The default bound is 16 << 20, that is 16777216 bytes, far above the bodies used here; the body
// test passes a small one.
HttpClient client(std::uint64_t max_body = 16u << 20) {
    return HttpClient::create({.user_agent = "t", .total_timeout = 3s, .max_body = max_body}).value();
}

TEST(RedirectPolicy, Decisions) {
    struct Row {
        // The values are, in order: whether the redirect comes from loopback, the scheme it leads
        // to, whether it leads to loopback, whether the origin stays the same, and the method of
        // the next request.
        RedirectHop hop;
        bool allowed;
    };
    for (const auto& [hop, allowed] : std::vector<Row>{
             {{false, "https", false, false, "GET"}, true},
             {{false, "http", false, false, "GET"}, false},   // down to plain http
             {{false, "http", true, false, "GET"}, false},    // from outside to a loopback http address
             {{true, "http", false, false, "GET"}, false},    // from loopback out over plain http
             {{true, "http", true, false, "GET"}, true},      // loopback to loopback
             {{true, "https", false, false, "POST"}, false},  // a POST is not sent on to another origin
             {{false, "https", false, true, "POST"}, true},
             {{false, "https", false, false, "HEAD"}, true},
             {{false, "ftp", false, true, "GET"}, false},
         }) {
        EXPECT_EQ(redirect_allowed(hop), allowed) << hop.scheme << " " << hop.method;
    }
    EXPECT_TRUE(is_loopback_address("127.0.0.1"));
    EXPECT_TRUE(is_loopback_address("127.9.8.7"));
    EXPECT_TRUE(is_loopback_address("::1"));
    EXPECT_TRUE(is_loopback_address("::ffff:127.0.0.1"));
    EXPECT_FALSE(is_loopback_address("10.0.0.1"));
    EXPECT_FALSE(is_loopback_address("::ffff:10.0.0.1"));
}

// The origin a redirect is judged against, under a locale whose own case rules keep 'I' upper case.
TEST(RedirectPolicy, OriginsCompareByAsciiCaseUnderATurkishLocale) {
    test::ScopedLocale turkish("tr_TR.UTF-8");
    if (!turkish.active()) GTEST_SKIP() << "tr_TR.UTF-8 is not generated on this machine";
    struct Case {
        const char* first;
        const char* next;
        bool same;
    };
    // An origin is scheme, host and port. Paths and letter case do not matter, and a missing port
    // equals the scheme's default, 443 here. The last row guards against comparing by prefix,
    // since one host begins with the whole of the other.
    const Case cases[] = {
        {"https://api.hollowmere.io/v1/login", "HTTPS://API.HOLLOWMERE.IO/v1/profile", true},
        {"https://LIVE.HOLLOWMERE.IO", "https://live.hollowmere.io:443/", true},
        {"https://API.HOLLOWMERE.IO", "http://api.hollowmere.io", false},
        {"https://API.HOLLOWMERE.IO", "https://api.hollowmere.io:8443", false},
        {"https://API.HOLLOWMERE.IO", "https://api.hollowmere.io.example.net", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedirectGuard::origin_of(c.first) == RedirectGuard::origin_of(c.next), c.same)
            << c.first << " -> " << c.next;
    }
}

TEST(RedirectPolicy, TheSecretStaysWithItsOrigin) {
    HttpServer a;
    HttpServer b;  // another port: another origin
    b.reply("GET", "/ok", Reply::text("there"));
    b.reply("POST", "/ok", Reply::text("there"));
    a.reply("GET", "/ok", Reply::text("here"));
    a.reply("POST", "/ok", Reply::text("here"));
    a.reply("GET", "/away", Reply::redirect(302, b.url("/ok")));
    a.reply("POST", "/away-307", Reply::redirect(307, b.url("/ok")));
    a.reply("POST", "/away-303", Reply::redirect(303, b.url("/ok")));
    a.reply("POST", "/home-307", Reply::redirect(307, "/ok"));
    // The third field marks the header as secret, which ties it to the origin of the first URL.
    std::vector<HttpHeader> auth{{"Authorization", "Bearer secret", true}};

    // A GET may move to another origin, but only without the secret: the request is followed and
    // arrives at b with no Authorization header.
    auto got = client().perform({.url = a.url("/away"), .headers = auth});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, "there");
    EXPECT_EQ(b.requests().at(0).header("authorization"), std::nullopt);

    // A 307 repeats the method and the body, so following it would hand "pw=1" to the other
    // origin. The one request b has seen is the GET from before.
    auto post = client().perform({.method = "POST", .url = a.url("/away-307"), .headers = auth, .body = "pw=1"});
    ASSERT_FALSE(post);
    EXPECT_EQ(post.error().kind, HttpError::Kind::redirect);
    EXPECT_EQ(b.requests().size(), 1u);  // nothing new reached the other origin

    // A 303 turns the POST into a GET without a body. The hop is judged by that new method, so it
    // is allowed, again without the secret.
    auto see_other = client().perform({.method = "POST", .url = a.url("/away-303"), .headers = auth, .body = "pw=1"});
    ASSERT_TRUE(see_other);
    auto last = b.requests().back();
    EXPECT_EQ(last.method, "GET");
    EXPECT_EQ(last.body, "");
    EXPECT_EQ(last.header("authorization"), std::nullopt);

    // The relative Location stays on the same origin, so method, body and secret are all sent
    // again.
    auto home = client().perform({.method = "POST", .url = a.url("/home-307"), .headers = auth, .body = "pw=1"});
    ASSERT_TRUE(home);
    EXPECT_EQ(home->body, "here");
    EXPECT_EQ(a.requests().back().body, "pw=1");
    EXPECT_EQ(a.requests().back().header("authorization"), "Bearer secret");
}

TEST(RedirectPolicy, PreparedHandlesFollowTheSamePolicy) {
    HttpServer a;
    HttpServer b;
    a.reply("POST", "/away", Reply::redirect(308, b.url("/ok")));
    auto handle = client().prepare(a.url("/away")).value();
    // This makes the request a POST, which the 308 would repeat at b. libcurl keeps the pointer
    // without copying the data, so the text must outlive perform(); a literal does.
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, "x");
    EXPECT_EQ(handle.perform(), CURLE_ABORTED_BY_CALLBACK);
    // An aborted callback has one libcurl code whatever the reason, so the handle has to tell
    // separately that the redirect policy was behind it.
    EXPECT_TRUE(handle.redirect_refused());
    EXPECT_TRUE(b.requests().empty());
}

// Behind a forward proxy on this machine every connection is to a loopback address, so the policy must read the
// hosts the addresses name. The proxy answers for every host itself: nothing leaves the machine.
TEST(RedirectPolicy, BehindALoopbackProxyPlainHttpStillStaysOnThisMachine) {
    HttpServer proxy;
    // libcurl reads http_proxy in lower case only but the exception list in either case, so both
    // spellings are overridden. The guards must live until the last transfer is done.
    test::ScopedEnv via("http_proxy", proxy.url()), no_exceptions("no_proxy", ""), none("NO_PROXY", "");
    const std::string outside = "http://outside.invalid/x", origin = "http://origin.invalid/start";
    const std::string back = "http://localhost:" + std::to_string(proxy.port()) + "/x";
    // By the path alone: a request may come in absolute form (through the proxy) or not (straight to it).
    proxy.fallback([outside, back](const test::SeenRequest& r) {
        std::string path = r.path;
        if (auto scheme = path.find("://"); scheme != std::string::npos) path = path.substr(path.find('/', scheme + 3));
        if (path == "/out") return Reply::redirect(302, outside);
        if (path == "/start" || path == "/home") return Reply::redirect(302, back);
        return Reply::text("there");
    });
    struct Row {
        std::string from;
        bool followed;
    };
    for (const auto& [from, followed] : std::vector<Row>{
             {proxy.url("/out"), false},  // from loopback out over plain http
             {origin, false},             // from outside to a loopback http address
             {proxy.url("/home"), true},  // loopback to loopback
         }) {
        // Counting from here separates the outcomes: a followed redirect costs two requests, the
        // first and its target, while a refused one stops after the first.
        auto before = proxy.requests().size();
        auto got = client().perform({.url = from});
        if (followed) {
            ASSERT_TRUE(got) << from;
            EXPECT_EQ(got->body, "there") << from;
            EXPECT_EQ(proxy.requests().size(), before + 2) << from;
        } else {
            ASSERT_FALSE(got) << from;
            EXPECT_EQ(got.error().kind, HttpError::Kind::redirect) << from;
            EXPECT_EQ(proxy.requests().size(), before + 1) << from << " then " << proxy.requests().back().target;
        }
    }
}

TEST(HttpClientBody, PastTheBoundFailsAndTheConnectionIsDropped) {
    HttpServer server;
    server.reply("GET", "/big", Reply::text(std::string(2000, 'x')));
    server.reply("GET", "/small", Reply::text("abc"));
    Reply unannounced;
    // There is no Content-Length, and the end of the connection ends the body. The client cannot
    // refuse this from the head and has to count the bytes as they come, whereas "/big" announces
    // its 2000.
    unannounced.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(2000, 'y');
    server.reply("GET", "/unannounced", unannounced);
    auto bounded = client(1000);

    auto small = bounded.perform({.url = server.url("/small")});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->announced_length, 3u);
    for (const char* path : {"/big", "/unannounced"}) {
        auto big = bounded.perform({.url = server.url(path)});
        ASSERT_FALSE(big) << path;
        EXPECT_EQ(big.error().kind, HttpError::Kind::too_large) << path;
        EXPECT_EQ(big.error().text(), "response body too large");
    }
    // The count is taken after both failures, so the next request must show up as exactly one more
    // connection.
    std::size_t before = server.connections_accepted();
    ASSERT_TRUE(bounded.perform({.url = server.url("/small")}));
    EXPECT_EQ(server.connections_accepted(), before + 1);  // no connection was left to reuse
}

}  // namespace
}  // namespace hml::support
