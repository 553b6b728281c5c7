/*
 * Checks how an Error looks when it leaves the core, as JSON and as one line of text, and how
 * failures from other layers are turned into one. The conversion tests either provoke a real
 * failure (a missing file, a refused connection) or build one by hand, then compare the code and
 * the message. Expected system and curl texts come from helpers, so no wording of those libraries
 * is fixed here.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/http_client.hpp"
#include "support/json_record.hpp"
#include "support/library_text.hpp"
#include "support/read_file.hpp"

namespace hml::core {
namespace {

// An empty message is still written out, in JSON and after the colon, so readers can rely on all
// three keys.
TEST(Error, EmptyMessageKeepsAllThreeMembersInOrder) {
    Error e = error_new("already_running", "");
    EXPECT_EQ(error_to_json(e).dump(), R"({"code":"already_running","message":"","backend":false})");
    EXPECT_EQ(error_text(e), "already_running: ");
}

TEST(Error, PageSeesMembersSortedByName) {
    // Converting to plain nlohmann::json sorts the keys, because it keeps objects in an ordered
    // map; error_to_json itself keeps code, message, backend.
    nlohmann::json sent(error_to_json(error_new("io", "no data directory")));
    EXPECT_EQ(sent.dump(), R"({"backend":false,"code":"io","message":"no data directory"})");
    EXPECT_EQ(error_text(error_new("io", "no data directory")), "io: no data directory");
}

TEST(Error, BackendMessageInRussianPassesByteForByte) {
    Error e{"conflict", "Ник уже занят", true};
    EXPECT_EQ(error_to_json(e).dump(),
              "{\"code\":\"conflict\",\"message\":\"Ник уже занят\","
              "\"backend\":true}");
}

TEST(Error, OwnedMessageIsTakenOver) {
    std::string message = "a long diagnostic text that is moved";
    Error e = error_new_owned("bad_data", std::move(message));
    EXPECT_EQ(e.message, "a long diagnostic text that is moved");
    EXPECT_FALSE(e.backend);
}

TEST(Error, IoCarriesTheOsErrorNumber) {
    auto read = support::read_whole_file("/nonexistent/hml/file");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, "io");
    EXPECT_EQ(read.error().message, hml::test::os_error_text(ENOENT));
    // The second case starts from a portable errc value and must read the same as the raw EACCES
    // number.
    EXPECT_EQ(error_from_io(std::make_error_code(std::errc::permission_denied)).message,
              hml::test::os_error_text(EACCES));
}

TEST(Error, JsonPositionOnlyWhenItHasALine) {
    EXPECT_EQ(error_from_json(support::JsonError{"missing field `name`", 3, 7}).message,
              "missing field `name` at line 3 column 7");
    Error no_place = error_from_json(support::JsonError{"invalid type: null, expected a string", 0, 0});
    EXPECT_EQ(no_place.code, "bad_data");
    EXPECT_EQ(no_place.message, "invalid type: null, expected a string");
}

TEST(Error, HttpFailureCarriesNoPartOfTheUrl) {
    auto client = support::HttpClient::create({.user_agent = "t"});
    ASSERT_TRUE(client);
    // Port 1 on loopback: nothing listens there, the connection is refused.
    auto reply = client->perform({.url = "http://127.0.0.1:1/secret/path?token=abc123"});
    ASSERT_FALSE(reply);
    Error e = error_from_http(reply.error());
    EXPECT_EQ(e.code, "network");
    EXPECT_FALSE(e.message.empty());
    // Checked piece by piece, since a message could leak the host, the port or the query without
    // repeating the whole address.
    for (const char* part : {"127.0.0.1", "secret", "path", "token", "abc123", ":1"}) {
        EXPECT_EQ(e.message.find(part), std::string::npos) << part << " in " << e.message;
    }
    EXPECT_EQ(error_from_http(CURLE_OPERATION_TIMEDOUT).message, hml::test::curl_text(CURLE_OPERATION_TIMEDOUT));
}

TEST(Error, TaskFailures) {
    // A null exception pointer is how a cancelled task is told from one that threw.
    EXPECT_EQ(error_from_task(task_failure_from(nullptr)).message, "task was cancelled");
    auto fault = std::make_exception_ptr(std::runtime_error("disk \"full\"\n"));
    Error e = error_from_task(task_failure_from(fault));
    EXPECT_EQ(e.code, "internal");
    // The exception's text is quoted and escaped: its inner quotes and the line break appear as \"
    // and \n, which keeps the message on one line.
    EXPECT_EQ(e.message, R"(task panicked with message "disk \"full\"\n")");
    // An int is not a std::exception and has no text to show, so the short form is used.
    EXPECT_EQ(error_from_task(task_failure_from(std::make_exception_ptr(42))).message, "task panicked");
}

}  // namespace
}  // namespace hml::core
