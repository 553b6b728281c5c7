// The calls whose reply body is not read are decided by the status in the reply's head: a body cut short or
// stalling after it changes nothing, while an error status still gives the backend's error.
#include <gtest/gtest.h>

#include <functional>

#include "backend/account.hpp"
#include "backend/api_client.hpp"
#include "backend/pack_list.hpp"
#include "backend/sign_in.hpp"
#include "backend/skins.hpp"
#include "backend_fixture.hpp"

namespace hml::backend {
namespace {

using namespace std::chrono_literals;
using test::Reply;

struct Row {
    const char* name;
    const char* method;
    const char* path;
    int decided;       // the status that needs no body
    bool maps_errors;  // an error status fails the call (logout ignores every outcome)
    std::function<core::Result<void>(core::AppState&)> run;
};

template <class T>
core::Result<void> done(core::Result<T> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    return {};
}

core::Result<void> no_update(core::AppState& state) {
    auto update = fetch_update(core::api_context(state), "linux-x86_64");
    if (!update) return std::unexpected(std::move(update.error()));
    if (*update) return std::unexpected(core::error_new("test", "an update was offered"));
    return {};
}

core::Result<void> default_pack_only(core::AppState& state) {
    auto list = list_packs(state);
    if (!list) return std::unexpected(std::move(list.error()));
    if (list->packs.size() != 1 || list->packs[0].id != "default") return std::unexpected(core::error_new("test", ""));
    return {};
}

const Row rows[] = {
    {"register_start", "POST", "/v1/launcher/register/start", 200, true,
     [](core::AppState& s) { return register_start(s, "ann", "a@b.c", "pw"); }},
    {"reset_start", "POST", "/v1/launcher/password/reset/start", 200, true,
     [](core::AppState& s) { return reset_start(s, "a@b.c"); }},
    {"reset_confirm", "POST", "/v1/launcher/password/reset/confirm", 201, true,
     [](core::AppState& s) { return reset_confirm(s, "a@b.c", "123456", "pw"); }},
    {"set_skin", "PUT", "/v1/launcher/me/skin", 200, true,
     [](core::AppState& s) { return done(set_skin(s, "QUJD", true)); }},
    {"clear_skin", "DELETE", "/v1/launcher/me/skin", 202, true, [](core::AppState& s) { return done(clear_skin(s)); }},
    {"logout", "POST", "/v1/launcher/logout", 200, false,
     [](core::AppState& s) -> core::Result<void> {
         logout(s);
         if (s.session.get()) return std::unexpected(core::error_new("test", "still signed in"));
         return {};
     }},
    {"update_404", "GET", "/v1/launcher/update/linux-x86_64", 404, true, no_update},
    {"packs_404", "GET", "/v1/launcher/packs", 404, true, default_pack_only},
};

struct Body {
    const char* name;
    std::optional<std::chrono::milliseconds> stall;  // none: an ApiError body, sent whole with an error status
};

const Body bodies[] = {{"cut_short", 0ms}, {"stalls", 300s}, {"api_error", std::nullopt}};

class UnreadReply : public test::BackendFixture, public testing::WithParamInterface<std::tuple<Row, Body>> {};

TEST_P(UnreadReply, IsDecidedByItsStatus) {
    const auto& [row, body] = GetParam();
    // A total time-out far longer than a loaded machine takes: an answer well before it never waited on the body.
    state->api_client = test::short_client(120s);
    hold_session("tok-1");
    server.reply("GET", "/v1/launcher/me", Reply::json(R"({"name":"ann"})"));
    server.reply("GET", "/v1/launcher/manifest", Reply::json(R"({"version":"1","files":[]})"));
    Reply reply = Reply::json(R"({"error":"conflict","message":"taken"})", 409);
    if (body.stall) {
        reply = Reply::json(std::string(10000, ' '), row.decided);
        reply.cut_body_after = 10;
        reply.stall_after_cut = *body.stall;
    }
    server.reply(row.method, row.path, reply);

    auto start = std::chrono::steady_clock::now();
    auto result = row.run(*state);
    auto took = std::chrono::steady_clock::now() - start;
    if (body.stall || !row.maps_errors) {
        EXPECT_TRUE(result) << result.error().code << ": " << result.error().message;
        EXPECT_LT(took, 60s);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (core::Error{"conflict", "taken", true}));
    }
    EXPECT_EQ(server.requests().at(0).path, row.path);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnreadReply, testing::Combine(testing::ValuesIn(rows), testing::ValuesIn(bodies)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace hml::backend
