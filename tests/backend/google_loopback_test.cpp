#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "backend/google_browser.hpp"
#include "backend/loopback_listener.hpp"

namespace hml::backend {
namespace {

using namespace std::chrono_literals;
using test::connect_raw;
using test::exchange_raw;
using test::get_request;
using test::read_raw;
using test::send_raw;

const std::string not_found =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\nConnection: "
    "close\r\n\r\n";

std::string done_response() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(done_page().size()) + "\r\nConnection: close\r\n\r\n" + std::string(done_page());
}

struct Wait {
    std::uint16_t port = 0;
    std::future<core::Result<std::string>> result;
};

std::size_t open_fds() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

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

TEST(LoopbackListener, TheDonePageIsOneLineInThePagesColours) {
    EXPECT_EQ(done_page(),
              "<!doctype html><meta charset=utf-8><title>Hollowmere</title>"
              "<body style=\"font-family:sans-serif;background:#191113;color:#efdfe2;display:grid;place-items:center;"
              "height:100vh;margin:0\">"
              "<h2>Готово. Вернитесь в лаунчер.</h2>");
}

TEST(LoopbackListener, AnswersOnlyTheRedirectWithTheExpectedState) {
    Wait w = start_wait("S");
    EXPECT_NE(w.port, 0);
    const char* refused[] = {
        "/favicon.ico",           // no query
        "/?code=abc&state=T",     // wrong state
        "/?code=abc",             // no state
        "/?error=access_denied",  // error without the state
        "/?state=S",              // the state without a code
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

TEST(LoopbackListener, ARequestLineInTwoWritesIsReadWhole) {
    const std::pair<const char*, const char*> splits[] = {
        {"GET /?code=4/0AbCd", "EfGh&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"GET /?state=S&code=4/0AbCd", "EfGh HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},  // whole state, code cut
    };
    for (const auto& [first, second] : splits) {
        Wait w = start_wait("S");
        int fd = connect_raw(w.port, first);
        std::this_thread::sleep_for(200ms);
        send_raw(fd, second);
        EXPECT_EQ(read_raw(fd), done_response()) << first;
        EXPECT_EQ(w.result.get(), "4/0AbCdEfGh") << first;
    }
}

TEST(LoopbackListener, ARequestLineThatNeverEndsIsRefusedAtTheReadLimit) {
    // The wait is far longer than a loaded machine takes: an answer before half of it came from the read limit.
    Wait w = start_wait("S", {.wait = 120s, .read = 200ms});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_raw(w.port, "GET /?code=unfinished&state=S", 90s), not_found);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    ASSERT_EQ(w.result.wait_for(0s), std::future_status::timeout);  // the wait goes on
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S")), done_response());
    EXPECT_EQ(w.result.get(), "c");
}

TEST(LoopbackListener, ASilentConnectionIsDroppedAfterTheReadLimit) {
    // The wait is far longer than a loaded machine takes: an answer before half of it came from the read limit.
    Wait w = start_wait("S", {.wait = 120s, .read = 200ms});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_raw(w.port, "", 90s), not_found);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S")), done_response());
    EXPECT_EQ(w.result.get(), "c");
}

TEST(LoopbackListener, IdleAndSlowConnectionsHoldNoOther) {
    std::size_t fds_before = open_fds();
    // A read limit far longer than a loaded machine takes: answers before half of it never waited on it.
    Wait w = start_wait("S", {.wait = 300s, .read = 120s});
    struct Held {
        const char* sent;    // what the connection sends before it falls silent
        const char* answer;  // what it gets
    };
    std::vector<Held> table(15, Held{"", ""});  // silent: closed unanswered once the wait is over
    table.push_back({"G", not_found.c_str()});  // a wrong request cut short by a slow sender
    table.push_back({"GET /?code=c&sta", not_found.c_str()});
    table.push_back({"GET /?code=c&state=", not_found.c_str()});
    table.push_back({"GET /?code=c&state=T HTTP/1.1\r\n", not_found.c_str()});
    table.push_back({"", ""});
    std::vector<int> held;
    for (const auto& h : table) held.push_back(connect_raw(w.port, h.sent));

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S"), 60s), done_response());
    EXPECT_EQ(w.result.get(), "c");
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(read_raw(held[i], 60s), table[i].answer) << i;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // none was kept open until its read limit
    EXPECT_EQ(open_fds(), fds_before);                           // no socket of the wait is left
}

TEST(LoopbackListener, AFloodOfConnectionsWaitsItsTurnRatherThanEndingTheWait) {
    constexpr std::size_t flood = 150;
    Wait w = start_wait("S", {.wait = 120s, .read = 200ms});
    // Room for the flood's own ends and a few dozen more, not for a listener's end of each of them as well.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = open_fds() + flood + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    std::vector<int> idle;
    for (std::size_t i = 0; i < flood; ++i) idle.push_back(connect_raw(w.port, ""));
    EXPECT_EQ(exchange_raw(w.port, get_request("/?code=c&state=S"), 60s), done_response());
    EXPECT_EQ(w.result.get(), "c");
    for (int fd : idle) read_raw(fd, 1s);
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
