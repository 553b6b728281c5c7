/*
 * Drives HttpClient against a real HttpServer on the loopback address and checks both ends: what
 * perform() returns, and what requests() and connections_accepted() say reached the server. A
 * typical test registers routes, builds a client through client_with or plain_client, performs a
 * request and compares the two sides. Two parameterised suites pair canned misbehaving replies
 * with client options, HttpFailure for transfers that must end in an error and SkippedBody for
 * those that must still succeed. The timing checks rely on the server stalling longer than the
 * client may wait, so these numbers have to be changed together.
 */
#include "support/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/ascii_case.hpp"
#include "support/http_server.hpp"
#include "support/scoped_locale.hpp"

namespace hml::support {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::Reply;
using test::SeenRequest;

HttpClient client_with(HttpOptions options) { return HttpClient::create(std::move(options)).value(); }

HttpClient plain_client() { return client_with({.user_agent = "hm-launcher/" HML_VERSION, .total_timeout = 5s}); }

TEST(HttpClient, SendsMethodHeadersBodyAndUserAgent) {
    HttpServer server;
    server.route("POST", "/v1/echo", [](const SeenRequest& r) {
        Reply reply = Reply::json(R"({"ok":true})", 201);
        // The body goes back in a response header, so one exchange shows that it arrived and that
        // the client finds "X-Seen" when asked for "x-seen".
        reply.headers.emplace_back("X-Seen", r.body);
        return reply;
    });
    // The server looks routes up by path without the query, so "/v1/echo?a=1" reaches the
    // "/v1/echo" handler and "a=1" shows up in seen.query.
    auto reply = plain_client().perform({.method = "POST",
                                         .url = server.url("/v1/echo?a=1"),
                                         .headers = {{"Content-Type", "application/json"}, {"X-Token", "t"}},
                                         .body = R"({"k":"v"})"});
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->status, 201);
    EXPECT_EQ(reply->body, R"({"ok":true})");
    EXPECT_EQ(reply->header("x-seen"), R"({"k":"v"})");
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/v1/echo");
    EXPECT_EQ(seen.query, "a=1");
    EXPECT_EQ(seen.header("User-Agent"), "hm-launcher/" HML_VERSION);
    EXPECT_EQ(seen.header("x-token"), "t");
    // The server sends no interim 100 reply, so a client that announced Expect: 100-continue would
    // sit waiting before it sent its body.
    EXPECT_EQ(seen.header("Expect"), std::nullopt);
}

// Header names fold by ASCII, whatever the player's locale: in tr_TR the C library keeps 'I' as 'I'.
TEST(HttpClient, HeaderNamesMatchByAsciiCaseUnderATurkishLocale) {
    test::ScopedLocale turkish("tr_TR.UTF-8");
    if (!turkish.active()) GTEST_SKIP() << "tr_TR.UTF-8 is not generated on this machine";
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The equal pairs contain letters whose case differs, with an 'I' among them in both
    // directions. The unequal ones guard against matching too much: a different last letter, and a
    // name that is merely a prefix of the other.
    const Case cases[] = {
        {"CONTENT-LENGTH", "content-length", true},
        {"IF-NONE-MATCH", "if-none-match", true},
        {"LINK", "Link", true},
        {"Location", "LOCATION", true},
        {"LINK", "LINE", false},
        {"Content-Length", "Content-Lengths", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_header_name(c.a, c.b), c.same) << c.a << " / " << c.b;

    HttpServer server;
    server.route("GET", "/page", [](const SeenRequest&) {
        Reply reply = Reply::text("ok");
        reply.headers.emplace_back("LINK", "<https://live.hollowmere.io/next>");
        return reply;
    });
    // This covers both directions under the locale: a name sent in upper case and looked up in
    // lower case on the server, and a response name looked up the same way in the client.
    auto reply = plain_client().perform({.url = server.url("/page"), .headers = {{"IF-NONE-MATCH", "\"e1\""}}});
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->header("link"), "<https://live.hollowmere.io/next>");
    EXPECT_EQ(server.requests().at(0).header("if-none-match"), "\"e1\"");
}

// The result holds an error only when the transfer itself fails. A 500 arrives as a value, so
// callers have to look at status as well.
TEST(HttpClient, AnErrorStatusIsStillAResponse) {
    HttpServer server;
    server.route("DELETE", "/x", [](const SeenRequest&) { return Reply::json(R"({"error":"boom"})", 500); });
    auto reply = plain_client().perform({.method = "DELETE", .url = server.url("/x")});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(server.requests().at(0).method, "DELETE");
}

// One row of HttpFailure: the reply the server gives, the options the client runs with, the
// libcurl code that must come out and an upper bound on the elapsed time. The bound is what shows
// why the transfer ended, so it must stay below the server's stall, or below the total time-out
// where that is not the expected cause.
struct Misbehaviour {
    const char* name;
    Reply reply;
    HttpOptions options;
    CURLcode expected;
    std::chrono::milliseconds at_most;
};

class HttpFailure : public testing::TestWithParam<Misbehaviour> {};

TEST_P(HttpFailure, EndsWithTheTransportError) {
    HttpServer server;
    // The handler runs on a server worker thread, so it holds its own copy of the reply instead of
    // reading the test parameter there.
    Reply canned = GetParam().reply;
    server.route("GET", "/f", [canned](const SeenRequest&) { return canned; });
    auto start = std::chrono::steady_clock::now();
    auto reply = client_with(GetParam().options).perform({.url = server.url("/f")});
    // The time is taken before the server goes out of scope, so stopping it and joining its
    // threads does not count.
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().curl, GetParam().expected) << reply.error().text();
    EXPECT_LT(took, GetParam().at_most);
}

// The pause comes before the head, so the client sees an accepted connection and not a single byte
// of response.
Reply hanging(std::chrono::milliseconds d) {
    Reply r = Reply::text("late");
    r.hang = d;
    return r;
}
// Content-Length still announces 100000 bytes, but only `after` of them are sent. With a zero
// stall the connection then closes at once and the client sees a short body; with a longer one it
// stays open and silent. An `after` of 0 sends the head alone.
Reply cut(std::size_t after, std::chrono::milliseconds stall) {
    Reply r = Reply::text(std::string(100000, 'x'));
    r.cut_body_after = after;
    r.stall_after_cut = stall;
    return r;
}
Reply garbage() {
    Reply r;
    r.raw = "this is not http\r\n\r\n";
    return r;
}

// In the stalling rows the server stays silent for 5s and each bound is shorter, so passing means
// the client gave up by itself. In the last two rows the bound of 4s lies under the total time-out
// of 5s, so it was the bytes received, not the clock, that ended the transfer.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpFailure,
    testing::Values(Misbehaviour{"total", hanging(5s), {.total_timeout = 300ms}, CURLE_OPERATION_TIMEDOUT, 2s},
                    Misbehaviour{"stall", cut(1000, 5s), {.read_timeout = 1s}, CURLE_OPERATION_TIMEDOUT, 3s},
                    Misbehaviour{"stall after head", cut(0, 5s), {.read_timeout = 1s}, CURLE_OPERATION_TIMEDOUT, 3s},
                    Misbehaviour{"head never comes", hanging(5s), {.read_timeout = 1s}, CURLE_OPERATION_TIMEDOUT, 4s},
                    Misbehaviour{"cut short", cut(1000, 0ms), {.total_timeout = 5s}, CURLE_PARTIAL_FILE, 4s},
                    // not HTTP/1.x: taken for HTTP/0.9, which the client refuses
                    Misbehaviour{"garbage", garbage(), {.total_timeout = 5s}, CURLE_UNSUPPORTED_PROTOCOL, 4s}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in a parameterised name, so
        // "stall after head" becomes "stall_after_head". Two rows must not end up with the same
        // name.
        for (char& c : name) c = ascii_is_alnum(c) ? c : '_';
        return name;
    });

// Replies decided by their status: the head is enough; the body, whatever becomes of it, is dropped.
struct Skipped {
    const char* name;
    Reply reply;
};

class SkippedBody : public testing::TestWithParam<Skipped> {};

Reply big(std::size_t size) { return Reply::text(std::string(size, 'x')); }

TEST_P(SkippedBody, IsDecidedByTheHead) {
    HttpServer server;
    Reply canned = GetParam().reply;
    server.route("POST", "/s", [canned](const SeenRequest&) { return canned; });
    server.route("GET", "/next", [](const SeenRequest&) { return Reply::text("next"); });
    // The limits are chosen to be crossed by the cases: 4096 bytes exceed drain_max, 100000 exceed
    // max_body, and a 5s stall exceeds drain_time. None of this may turn into an error, because
    // the 200 has already decided the result.
    auto client = client_with({.total_timeout = 2s, .max_body = 50000, .drain_max = 1024, .drain_time = 150ms});
    auto start = std::chrono::steady_clock::now();
    auto reply = client.perform({.method = "POST", .url = server.url("/s"), .skip_body = status_success});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
    EXPECT_LT(took, 1s);  // well inside the total time-out
    // The second request shows that the client is still usable after it abandoned a body halfway.
    ASSERT_TRUE(client.perform({.url = server.url("/next")}));
    EXPECT_EQ(server.connections_accepted(), 2u);  // no request leaves its connection to the next
}

// These names are used as they stand, without replacing characters, so a new row needs a name of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SkippedBody,
                         testing::Values(Skipped{"whole", Reply::json(R"({"ok":true})")},
                                         Skipped{"empty", Reply::text("")}, Skipped{"cut_short", cut(10, 0ms)},
                                         Skipped{"stalls", cut(10, 5s)}, Skipped{"past_the_drain_bound", big(4096)},
                                         Skipped{"announced_past_max_body", big(100000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, AStatusThatIsNotSkippedReadsItsBody) {
    HttpServer server;
    server.reply("POST", "/s", Reply::json(R"({"error":"e","message":"m"})", 409));
    // The 409 body is 27 bytes long, well past a drain_max of 4. It must come back whole, since
    // that bound concerns only bodies that are being dropped.
    auto client = client_with({.total_timeout = 2s, .drain_max = 4});
    auto reply = client.perform({.method = "POST", .url = server.url("/s"), .skip_body = status_success});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 409);
    EXPECT_EQ(reply->body, R"({"error":"e","message":"m"})");
    // This replaces the earlier handler for the same method and path. The new reply is a 200,
    // which status_failure does not select, so the client reads the body and runs into its 300ms
    // limit.
    server.reply("POST", "/s", cut(10, 5s));  // a failure's body is waited for within the total time-out
    auto stalled = client_with({.total_timeout = 300ms})
                       .perform({.method = "POST", .url = server.url("/s"), .skip_body = status_failure});
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().curl, CURLE_OPERATION_TIMEDOUT);
}

TEST(HttpClient, ABodyWithoutATypeGoesOutWithoutOne) {
    HttpServer server;
    server.reply("POST", "/p", Reply::text(""));
    server.reply("PUT", "/p", Reply::text(""));
    auto client = plain_client();
    // libcurl adds a form content type to a POST by itself, so the client has to suppress it when
    // the caller gave none. The empty POST must still announce a length of 0.
    ASSERT_TRUE(client.perform({.method = "POST", .url = server.url("/p")}));
    ASSERT_TRUE(client.perform({.method = "PUT", .url = server.url("/p"), .body = "x"}));
    ASSERT_TRUE(client.perform({.method = "POST", .url = server.url("/p"), .headers = {{"content-type", "a/b"}}}));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header("content-type"), std::nullopt);
    EXPECT_EQ(seen[0].header("content-length"), "0");
    EXPECT_EQ(seen[1].header("content-type"), std::nullopt);
    EXPECT_EQ(seen[1].body, "x");
    EXPECT_EQ(seen[2].header("content-type"), "a/b");
}

TEST(HttpClient, AHeaderThatWouldEndItsLineIsNotSent) {
    HttpServer server;
    server.reply("GET", "/h", Reply::text("ok"));
    auto client = plain_client();
    // The last value is built with an explicit length of 3, because a plain C string would end at
    // the NUL and leave a harmless "a".
    for (std::string value :
         {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        auto reply = client.perform({.url = server.url("/h"), .headers = {{"authorization", value, true}}});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().curl, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    EXPECT_TRUE(server.requests().empty());
    // A tab is legal inside a header value, so the check must not refuse all control characters.
    // The same client also has to work after four refusals.
    ASSERT_TRUE(client.perform({.url = server.url("/h"), .headers = {{"x-tab", "a\tb"}}}));
}

// libcurl's allocation, but for the copy of a line holding this mark: as if memory ran out just there.
constexpr std::string_view unlistable = "unlistable";
// Stands in for strdup inside libcurl. The copies come from the C allocator because libcurl
// releases them with the ::free given beside it.
char* copy_unless_marked(const char* text) {
    return std::string_view(text).find(unlistable) == std::string_view::npos ? ::strdup(text) : nullptr;
}

TEST(HttpClient, AHeaderThatCannotBeListedStopsTheRequest) {
    // libcurl takes an allocator only before its first start in a process; ctest gives each test a process.
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, ::malloc, ::free, ::realloc, copy_unless_marked, ::calloc);
    // With the allocator in place this append must fail. If it succeeds, the marked header below
    // would be listed normally and the test would prove nothing.
    if (HeaderList probe; probe.append(std::string(unlistable))) {
        GTEST_SKIP() << "libcurl was started earlier in this process, with its own allocator";
    }
    HttpServer server;
    server.reply("GET", "/h", Reply::text("ok"));
    // If the failed append were ignored, the request would go out without its Authorization
    // header. The empty request list rules that out.
    auto reply = plain_client().perform(
        {.url = server.url("/h"), .headers = {{"Authorization", "Bearer " + std::string(unlistable), true}}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, HttpError::Kind::transport);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
    HttpServer server;
    server.route("GET", "/to-file", [](const SeenRequest&) {
        Reply r = Reply::text("", 302);
        r.headers.emplace_back("Location", "file:///etc/passwd");
        return r;
    });
    server.route("GET", "/to-ok", [&](const SeenRequest&) {
        Reply r = Reply::text("", 302);
        r.headers.emplace_back("Location", "/ok");
        return r;
    });
    server.route("GET", "/ok", [](const SeenRequest&) { return Reply::text("fine"); });
    auto client = plain_client();
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        auto reply = client.perform({.url = url});
        ASSERT_FALSE(reply) << url;
        EXPECT_EQ(reply.error().curl, CURLE_UNSUPPORTED_PROTOCOL) << url;
    }
    // The first hop is plain HTTP and is served; the refusal happens when the Location names a
    // file URL. The scheme limit therefore has to cover redirects as well as the first URL.
    auto refused = client.perform({.url = server.url("/to-file")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().curl, CURLE_UNSUPPORTED_PROTOCOL);
    auto followed = client.perform({.url = server.url("/to-ok")});
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->body, "fine");
}

// libcurl does not support one connection cache used from several threads: each request has its own connection.
TEST(HttpClient, CopiesOnOtherThreadsShareNoConnection) {
    HttpServer server;
    server.route("GET", "/n", [](const SeenRequest&) { return Reply::text("n"); });
    auto client = plain_client();
    ASSERT_TRUE(client.perform({.url = server.url("/n")}));
    // The copy and the URL are captured by value, so the thread shares no client object with the
    // test. Joining it before the next request keeps the three requests in sequence, and the
    // counts final when they are read.
    std::thread other([copy = client, url = server.url("/n")] { ASSERT_TRUE(copy.perform({.url = url})); });
    other.join();
    ASSERT_TRUE(HttpClient(client).perform({.url = server.url("/n")}));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections_accepted(), 3u);
}

TEST(HttpServer, HonoursOrIgnoresRange) {
    HttpServer server;
    server.route("GET", "/honour", [](const SeenRequest&) {
        Reply r = Reply::text("0123456789");
        r.honour_range = true;
        return r;
    });
    server.route("GET", "/ignore", [](const SeenRequest&) { return Reply::text("0123456789"); });
    auto client = plain_client();
    // Of the 10 bytes "0123456789", an offset of 4 leaves bytes 4 to 9, six in all. The next
    // request checks the other legal answer, a 200 with the whole body, which a resuming caller
    // must be able to tell apart.
    auto part = client.perform({.url = server.url("/honour"), .headers = {{"Range", "bytes=4-"}}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");
    EXPECT_EQ(part->header("Content-Range"), "bytes 4-9/10");
    auto whole = client.perform({.url = server.url("/ignore"), .headers = {{"Range", "bytes=4-"}}});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "0123456789");
    // No route matches and no fallback is set, so the server answers with its built-in 404.
    EXPECT_EQ(client.perform({.url = server.url("/nothing")})->status, 404);
}

}  // namespace
}  // namespace hml::support
