/*
 * Drives check_update against the fixture's local HTTP server and compares the whole result: null,
 * or a version with a flag for whether the program can replace itself. Each test first sets what
 * the server answers, then calls the check, and the middle one also inspects the recorded
 * requests. The last test goes through the command instead and checks the JSON it returns.
 */
#include "update/check_update.hpp"

#include <gtest/gtest.h>

#include "commands/update_commands.hpp"
#include "update_fixture.hpp"

namespace hml::update {
namespace {

using namespace hml::update::test;

class CheckUpdate : public UpdateFixture {};

TEST_F(CheckUpdate, EveryFailureAndEveryReleaseNotNewerIsNull) {
    struct Case {
        const char* name;
        Reply reply;
    };
    // The repeated version and the bad file entry both carry newer_version, so null there comes
    // from the malformed body and not from the version comparison.
    const Case cases[] = {
        {"404", Reply::json(R"({"error":"not_found","message":"none"})", 404)},
        {"500 with an ApiError", Reply::json(R"({"error":"boom","message":"down"})", 500)},
        {"no version", Reply::json(R"({"files":[]})")},
        {"version twice",
         Reply::json(R"({"version":")" + newer_version + R"(","version":")" + newer_version + R"("})")},
        {"a bad file entry", Reply::json(R"({"version":")" + newer_version + R"(","files":[{"path":"x"}]})")},
        {"not JSON", Reply::text("<html>")},
        {"the same version", Reply::json(R"({"version":"v)" HML_VERSION R"("})")},
        {"an older one", Reply::json(R"({"version":"0.2.2","files":[]})")},
        {"no parts", Reply::json(R"({"version":"V9"})")},
    };
    for (const Case& c : cases) {
        // The handler owns a copy of the reply, so it does not depend on this function's local
        // array.
        server.route("GET", release_path, [r = c.reply](const SeenRequest&) { return r; });
        EXPECT_EQ(check_update(*state, exe, environment), std::nullopt) << c.name;
    }
    {
        // The server ends with this block, so the backend URL then names a port where nothing
        // listens.
        HttpServer closed;
        set_backend(closed.url());
    }
    EXPECT_EQ(check_update(*state, exe, environment), std::nullopt) << "closed port";
}

TEST_F(CheckUpdate, ANewerReleaseIsOfferedWithoutTheSessionsBearer) {
    hold_session("secret-token");
    // Trailing slashes on the backend must not reach the request: the target below is still
    // exactly release_path.
    set_backend(server.url("//"));
    // The spaces are ignored when comparing but kept in the version handed back.
    const std::string spaced = " " + newer_version + " ";
    offer(nlohmann::json{{"version", spaced}});  // no "files": read as none
    EXPECT_EQ(check_update(*state, exe, environment), (UpdateInfo{spaced, true}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, release_path);
    EXPECT_FALSE(requests[0].header("authorization"));
    EXPECT_FALSE(fs::exists(exe.string() + ".probe"));
    EXPECT_EQ(folder_content(), (std::map<std::string, std::string>{{"hm-launcher", old_program}}));

    // Started by an update, or from a program that cannot be found: only announced.
    const char* updated[] = {"HML_UPDATED=", nullptr};
    EXPECT_EQ(check_update(*state, exe, updated), (UpdateInfo{spaced, false}));
    EXPECT_EQ(check_update(*state, folder / "gone", environment), (UpdateInfo{spaced, false}));
}

TEST_F(CheckUpdate, TheCommandAnswersWhatThePageReads) {
    offer(nlohmann::json{{"version", "9.0.0"}, {"files", nlohmann::json::array()}});
    auto answer = commands::check_update(*state);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->is_object());
    EXPECT_EQ(answer->size(), 2u);
    // A sorted JSON object would put "automatic" first, so this also pins insertion order.
    EXPECT_EQ(answer->begin().key(), "version");
    EXPECT_EQ((*answer)["version"], "9.0.0");
    EXPECT_TRUE((*answer)["automatic"].is_boolean());

    // Nothing to offer is a successful answer holding null, not an error.
    offer(nlohmann::json{{"version", HML_VERSION}});
    answer = commands::check_update(*state);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
}

}  // namespace
}  // namespace hml::update
