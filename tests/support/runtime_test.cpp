// The runtime's task pool: tasks that wait on the network hold up no other task, however few threads it keeps.
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "backend/backend_fixture.hpp"
#include "backend/google_browser.hpp"
#include "backend/google_login.hpp"
#include "backend/skins.hpp"
#include "backend/status_config.hpp"
#include "support/loopback_only.hpp"

namespace hml::support {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsEveryTaskInFlightAtOnce) {
    constexpr int tasks = 16;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int met = 0;  // tasks that saw all the others started
    int ended = 0;
    TaskPool pool(2);
    for (int i = 0; i < tasks; ++i) {
        pool.post([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            if (changed.wait_for(lock, 5s, [&] { return started == tasks; })) ++met;
            ++ended;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return ended == tasks; }));
    EXPECT_EQ(met, tasks);
    lock.unlock();
    pool.shutdown();
}

TEST(TaskPool, ShutdownJoinsTheRunningAndDropsTheLater) {
    std::atomic<int> ran{0};
    TaskPool pool(1);
    std::promise<void> started;
    pool.post([&] {
        started.set_value();
        std::this_thread::sleep_for(50ms);
        ++ran;
    });
    started.get_future().wait();
    pool.shutdown();
    EXPECT_EQ(ran, 1);
    pool.post([&] { ++ran; });
    pool.shutdown();
    EXPECT_EQ(ran, 1);
}

// Two task threads, a Google sign-in waiting for its redirect and eight skin fetches the backend never answers:
// the backend's configuration still comes back at once.
TEST(Runtime, ACommandDoesNotWaitBehindOthersWaits) {
    test::TempDir dir;
    test::HttpServer backend;
    auto stalled = std::make_shared<test::Gate>();
    backend.reply("GET", "/v1/launcher/config", test::Reply::json(R"({"allowRegister":true,"googleClientId":"c"})"));
    backend.fallback([stalled](const test::SeenRequest&) {
        test::Reply reply;
        reply.hold = stalled;
        return reply;
    });
    auto state = core::new_app_state_in(dir / "data", test::short_client(300s), test::short_client(300s));
    state->settings.with([&](core::Settings& s) { s.backend_url = backend.url(); });
    state->endpoints = test::loopback_endpoints(backend.url());
    ASSERT_TRUE(test::names_only_loopback(*state));

    std::promise<std::string> redirect;  // the address the browser would be sent back to, with the state
    backend::GoogleFlow flow{
        .open_url = [&](const std::string& url) -> core::Result<void> {
            auto port = url.find("127.0.0.1%3A") + 12;
            auto state_at = url.find("&state=") + 7;
            redirect.set_value(url.substr(port, url.find('&', port) - port) + " " + url.substr(state_at));
            return {};
        },
        .limits = {.wait = 300s, .read = 30s}};
    std::promise<core::Result<backend::Account>> google;
    std::promise<core::Result<backend::BackendConfig>> config;
    Runtime runtime(2, 2);  // last, so its threads are joined before what they use goes
    runtime.spawn([&] { google.set_value(backend::google_login(*state, flow, std::nullopt)); });
    auto waiting = redirect.get_future();
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    std::string port_and_state = waiting.get();

    for (int i = 0; i < 8; ++i) {
        runtime.spawn(
            [&state, i] { (void)backend::player_skin(core::api_context(*state), "Steve" + std::to_string(i)); });
    }
    EXPECT_TRUE(stalled->wait_arrivals(8, 60s)) << "the skin fetches did not all start";

    // The skins stay held until the config has its answer (or the limit, which only ends a hang, has passed).
    runtime.spawn([&] { config.set_value(backend::backend_config(*state)); });
    auto answered = config.get_future();
    EXPECT_EQ(answered.wait_for(60s), std::future_status::ready);

    // Let everything end: the skins get their answers, the browser reports a refusal.
    stalled->open();
    auto space = port_and_state.find(' ');
    test::exchange_raw(static_cast<std::uint16_t>(std::stoi(port_and_state.substr(0, space))),
                       test::get_request("/?error=access_denied&state=" + port_and_state.substr(space + 1)), 60s);
    auto signed_in = google.get_future().get();
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error().code, "google_cancelled");
    ASSERT_EQ(answered.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(answered.get());
    runtime.shutdown();
}

}  // namespace
}  // namespace hml::support
