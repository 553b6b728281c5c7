#include "support/http_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/http_server.hpp"

namespace hml::support {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::Reply;
using test::SeenRequest;

HttpClient client_with(HttpOptions options) { return HttpClient::create(std::move(options)).value(); }

HttpClient plain_client() { return client_with({.user_agent = "hm-launcher/0.2.3", .total_timeout = 5s}); }

TEST(HttpClient, SendsMethodHeadersBodyAndUserAgent) {
    HttpServer server;
    server.route("POST", "/v1/echo", [](const SeenRequest& r) {
        Reply reply = Reply::json(R"({"ok":true})", 201);
        reply.headers.emplace_back("X-Seen", r.body);
        return reply;
    });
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
    EXPECT_EQ(seen.header("User-Agent"), "hm-launcher/0.2.3");
    EXPECT_EQ(seen.header("x-token"), "t");
    EXPECT_EQ(seen.header("Expect"), std::nullopt);
}

TEST(HttpClient, AnErrorStatusIsStillAResponse) {
    HttpServer server;
    server.route("DELETE", "/x", [](const SeenRequest&) { return Reply::json(R"({"error":"boom"})", 500); });
    auto reply = plain_client().perform({.method = "DELETE", .url = server.url("/x")});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(server.requests().at(0).method, "DELETE");
}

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
    Reply canned = GetParam().reply;
    server.route("GET", "/f", [canned](const SeenRequest&) { return canned; });
    auto start = std::chrono::steady_clock::now();
    auto reply = client_with(GetParam().options).perform({.url = server.url("/f")});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().curl, GetParam().expected) << reply.error().text();
    EXPECT_LT(took, GetParam().at_most);
}

Reply hanging(std::chrono::milliseconds d) {
    Reply r = Reply::text("late");
    r.hang = d;
    return r;
}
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
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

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
    auto refused = client.perform({.url = server.url("/to-file")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().curl, CURLE_UNSUPPORTED_PROTOCOL);
    auto followed = client.perform({.url = server.url("/to-ok")});
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->body, "fine");
}

TEST(HttpClient, CopiesShareOneConnectionCacheAcrossThreads) {
    HttpServer server;
    server.route("GET", "/n", [](const SeenRequest&) { return Reply::text("n"); });
    auto client = plain_client();
    ASSERT_TRUE(client.perform({.url = server.url("/n")}));
    std::thread other([copy = client, url = server.url("/n")] { ASSERT_TRUE(copy.perform({.url = url})); });
    other.join();
    ASSERT_TRUE(HttpClient(client).perform({.url = server.url("/n")}));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections_accepted(), 1u);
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
    auto part = client.perform({.url = server.url("/honour"), .headers = {{"Range", "bytes=4-"}}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");
    EXPECT_EQ(part->header("Content-Range"), "bytes 4-9/10");
    auto whole = client.perform({.url = server.url("/ignore"), .headers = {{"Range", "bytes=4-"}}});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "0123456789");
    EXPECT_EQ(client.perform({.url = server.url("/nothing")})->status, 404);
}

}  // namespace
}  // namespace hml::support
