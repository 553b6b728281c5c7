#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "backend/google_browser.hpp"
#include "backend/loopback_listener.hpp"

namespace hml::backend {
namespace {

using namespace std::chrono_literals;
using test::exchange_raw;
using test::get_request;

const std::string not_found =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string done_response() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(done_page().size()) + "\r\nConnection: close\r\n\r\n" + std::string(done_page());
}

struct Wait {
    std::uint16_t port = 0;
    std::future<core::Result<std::string>> result;
};

Wait start_wait(std::string state, LoopbackLimits limits = {.wait = 10s, .read = 5s}) {
    auto listener = LoopbackListener::open();
    EXPECT_TRUE(listener);
    Wait w;
    w.port = listener->port();
    w.result = std::async(std::launch::async, [l = std::move(*listener), state, limits]() mutable {
        return wait_for_code(std::move(l), state, limits);
    });
    return w;
}

TEST(LoopbackListener, AnswersOnlyTheRedirectWithTheExpectedState) {
    Wait w = start_wait("S");
    EXPECT_NE(w.port, 0);
    const char* refused[] = {
        "/favicon.ico",          // no query
        "/?code=abc&state=T",    // wrong state
        "/?code=abc",            // no state
        "/?error=access_denied", // error without the state
        "/?state=S",             // the state without a code
    };
    for (const char* target : refused) EXPECT_EQ(exchange_raw(w.port, get_request(target)), not_found) << target;
    EXPECT_EQ(exchange_raw(w.port, "\x01\x02garbage"), not_found);
    ASSERT_EQ(w.result.wait_for(0s), std::future_status::timeout);  // still waiting

    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=4%2F0Ab+c&state=S&code=other")), done_response());
    EXPECT_EQ(w.result.get(), "4/0Ab c");
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=x&state=S")), "");  // closed once the wait is over
}

TEST(LoopbackListener, AnErrorWithTheStateCancels) {
    Wait w = start_wait("S");
    EXPECT_EQ(exchange_raw(w.port, get_request("/?error=access_denied&state=S")), done_response());
    EXPECT_EQ(w.result.get(), std::unexpected(core::error_new("google_cancelled", "")));
}

TEST(LoopbackListener, ARequestLineCutByTheFirstReadIsRefused) {
    Wait w = start_wait("S");
    std::string line = "GET /?pad=" + std::string(8200, 'x') + "&code=c&state=S HTTP/1.1\r\n\r\n";
    EXPECT_EQ(exchange_raw(w.port, line).substr(0, 22), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S")), done_response());
    EXPECT_EQ(w.result.get(), "c");
}

TEST(LoopbackListener, ASilentConnectionIsDroppedAfterTheReadLimit) {
    Wait w = start_wait("S", {.wait = 10s, .read = 200ms});
    auto silent = std::async(std::launch::async, [&] { return exchange_raw(w.port, ""); });
    std::this_thread::sleep_for(50ms);  // the silent one is accepted first
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S")), done_response());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(silent.get(), not_found);
    EXPECT_EQ(w.result.get(), "c");
}

TEST(LoopbackListener, TheWaitEndsAfterItsLimit) {
    Wait w = start_wait("S", {.wait = 150ms, .read = 5s});
    auto silent = std::async(std::launch::async, [&] { return exchange_raw(w.port, ""); });
    EXPECT_EQ(w.result.get(), std::unexpected(core::error_new("google_cancelled", "timed out")));
    EXPECT_EQ(silent.get(), "");  // the connection held at the end is closed, unanswered
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S")), "");
}

}  // namespace
}  // namespace hml::backend
