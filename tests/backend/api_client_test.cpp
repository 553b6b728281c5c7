/*
 * Checks how backend calls turn HTTP replies and transport failures into results, and which bytes
 * a request puts on the wire. Each test scripts a reply on the fixture's local server, makes the
 * call through an API context, then compares the result and often the requests the server
 * recorded. A table covers the config call's outcomes; separate tests cover failure texts, the
 * body limit, the update check and a call with bearer, query and body.
 */
#include "backend/api_client.hpp"

#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "support/library_text.hpp"

namespace hml::backend {
namespace {

using namespace std::chrono_literals;
using test::BackendFixture;
using test::Reply;

struct Outcome {
    const char* name;
    Reply reply;
    core::Result<BackendConfig> expected;
};

// The last member tells the two kinds apart: false for a failure found on this side, true for one
// the backend put in words.
core::Error network(std::string message) { return core::Error{"network", std::move(message), false}; }
core::Error backend_error(const char* code, const char* message) { return core::Error{code, message, true}; }

Reply cut_short() {
    Reply r = Reply::json(R"({"allowRegister":true,"googleClientId":"a-long-id"})");
    // The body stops early although it would decode if it came whole, so the failure expected for
    // it is curl's partial transfer and not a decoding error.
    r.cut_body_after = 10;
    return r;
}
Reply with_body(int status, std::string body, std::string type = "text/html") {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", type}};
    r.body = std::move(body);
    return r;
}

class ApiOutcome : public test::BackendFixture, public testing::WithParamInterface<Outcome> {};

TEST_P(ApiOutcome, MapsTheReply) {
    server.reply("GET", "/v1/launcher/config", GetParam().reply);
    // The short total time ends the "never_answers" case after 400 ms. The two extra slashes must
    // not reach the request, as the exact target checked below shows.
    auto context = core::new_api_context(test::short_client(400ms), server.url() + "//");
    auto result = fetch_config(context);
    const auto& expected = GetParam().expected;
    // Once both are known to agree on success or failure, looking at the expected side alone is
    // enough to choose value or error.
    ASSERT_EQ(result.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(*result, *expected);
    } else {
        EXPECT_EQ(result.error(), expected.error());
    }
    // One recorded request means that no outcome, not even a closed connection or a time-out,
    // leads to a second try.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/launcher/config");
}

// A failure status gives a backend error only when the body holds both "error" and "message" as
// text; the message may be empty, and neither the status nor the order of the fields matters.
// Otherwise the status line becomes a network error: a 409 without a message reads "HTTP 409
// Conflict". A 2xx whose body does not decode into the record is a network error too.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiOutcome,
    testing::Values(
        Outcome{"ok", Reply::json(R"({"allowRegister":true})"), BackendConfig{true, std::nullopt}},
        Outcome{"api_error_404", Reply::json(R"({"error":"conflict","message":"taken"})", 404),
                std::unexpected(backend_error("conflict", "taken"))},
        Outcome{"api_error_500", Reply::json(R"({"message":"taken","error":"conflict"} )", 500),
                std::unexpected(backend_error("conflict", "taken"))},
        Outcome{"api_error_empty_message", Reply::json(R"({"error":"bad_request","message":""})", 400),
                std::unexpected(backend_error("bad_request", ""))},
        Outcome{"no_message", Reply::json(R"({"error":"conflict"})", 409),
                std::unexpected(network("HTTP 409 Conflict"))},
        Outcome{"message_not_text", Reply::json(R"({"error":"x","message":1})", 422),
                std::unexpected(network("HTTP 422 Unprocessable Entity"))},
        Outcome{"html_503", with_body(503, "<html>down</html>"),
                std::unexpected(network("HTTP 503 Service Unavailable"))},
        Outcome{"unknown_599", with_body(599, ""), std::unexpected(network("HTTP 599 <unknown status code>"))},
        Outcome{"empty_401", with_body(401, ""), std::unexpected(network("HTTP 401 Unauthorized"))},
        Outcome{"empty_2xx", with_body(200, ""), std::unexpected(network("error decoding response body"))},
        Outcome{"record_missing_field", Reply::json(R"({"googleClientId":"g"})"),
                std::unexpected(network("error decoding response body"))},
        Outcome{"html_2xx", with_body(200, "<html></html>"), std::unexpected(network("error decoding response body"))},
        Outcome{"cut_short", cut_short(), std::unexpected(network(hml::test::curl_text(CURLE_PARTIAL_FILE)))},
        Outcome{"closed", Reply::closed(), std::unexpected(network(hml::test::curl_text(CURLE_GOT_NOTHING)))},
        Outcome{"never_answers", Reply::silent(),
                std::unexpected(network(hml::test::curl_text(CURLE_OPERATION_TIMEDOUT)))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackendFixture, TransportFailureTextCarriesNoAddress) {
    auto context = core::new_api_context(test::short_client(), "http://127.0.0.1:1");
    auto refused = fetch_config(context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), network(hml::test::curl_text(CURLE_COULDNT_CONNECT)));
    // A host with a space and a port above 65535 cannot form an address, so this fails before any
    // connection; the text must still not quote the host.
    auto unparsable = fetch_config(core::new_api_context(test::short_client(), "http://exa mple:99999"));
    ASSERT_FALSE(unparsable);
    EXPECT_EQ(unparsable.error().code, "network");
    EXPECT_EQ(unparsable.error().message.find("exa"), std::string::npos);
}

TEST_F(BackendFixture, ABodyPastTheBoundIsNetwork) {
    // The padding is valid JSON whitespace, so these 2070 bytes would decode if read whole. Just
    // the 1024-byte bound makes the call fail.
    server.reply("GET", "/v1/launcher/config", with_body(200, std::string(2048, ' ') + R"({"allowRegister":true})"));
    auto client = support::HttpClient::create({.user_agent = "t", .total_timeout = 2s, .max_body = 1024}).value();
    EXPECT_EQ(fetch_config(core::new_api_context(client, server.url())),
              std::unexpected(network("response body too large")));
}

TEST_F(BackendFixture, UpdateTreats404AsNoUpdate) {
    auto context = core::api_context(*state);
    server.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"gone","message":"m"})", 404));
    auto none = fetch_update(context, "linux-x86_64");
    ASSERT_TRUE(none);
    // The outer result is a success and the optional inside it is empty, even though the 404
    // carried a well-formed backend error. The same shape with status 500 stays an error.
    EXPECT_FALSE(*none);
    server.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"boom","message":"m"})", 500));
    EXPECT_EQ(fetch_update(context, "linux-x86_64"), std::unexpected(backend_error("boom", "m")));
    server.reply(
        "GET", "/v1/launcher/update/linux-x86_64",
        Reply::json(R"({"version":"0.3.0","files":[{"path":"a","size":1,"sha256":"00","url":"/v1/files/a"}]})"));
    auto update = fetch_update(context, "linux-x86_64");
    ASSERT_TRUE(update && *update);
    EXPECT_EQ((*update)->version, "0.3.0");
    EXPECT_EQ((*update)->files.size(), 1u);
    // Covers all three calls above: the update check sends no credentials.
    for (const auto& seen : server.requests()) EXPECT_FALSE(seen.header("authorization"));
}

TEST_F(BackendFixture, RequestBytesOfABearerCallWithQueryAndBody) {
    server.reply("POST", "/v1/launcher/x", with_body(204, ""));
    auto context = core::api_context(*state);
    // The keys are given as b, a and expected as a, b, so the body's order does not follow the
    // caller's. In the query the space becomes "+" and "&" becomes "%26"; a bare "&" would start
    // another parameter.
    auto sent = api_send(context, {.method = "POST",
                                   .url = launcher_url(context, "/x"),
                                   .bearer = "tok en",
                                   .json_body = json_map_body({{"b", "2"}, {"a", "1 ü"}}),
                                   .query = {{"pack", "a b&c"}}});
    ASSERT_TRUE(sent) << sent.error().message;
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.target, "/v1/launcher/x?pack=a+b%26c");
    EXPECT_EQ(seen.header("authorization"), "Bearer tok en");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.header("user-agent"), "hm-launcher/" HML_VERSION);
    EXPECT_EQ(seen.body, "{\"a\":\"1 \xC3\xBC\",\"b\":\"2\"}");
    EXPECT_NE(seen.head.find("HTTP/1.1\r\n"), std::string::npos);
}

}  // namespace
}  // namespace hml::backend
