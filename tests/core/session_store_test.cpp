/*
 * Exercises the stored sign-in through real files in a temporary folder: what save_session writes,
 * what load_session accepts, and what delete_session_file leaves alone. Saving goes through
 * session.json.tmp and a rename, so many tests look at both names, at the 0600 mode and at
 * leftovers from an earlier run. Loading gives a record only when the text parses, the token is
 * clean of control characters, the address matches and the expiry lies ahead. A rejected file is
 * kept on disk.
 */
#include "core/session_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/drive_answers.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

constexpr const char* backend = "https://api.example.net";

// Gives the permission bits with setuid, setgid and sticky, without the file type. It follows
// links.
mode_t mode_of(const std::filesystem::path& p) {
    // Zeroed first, so a failed stat reads as mode 0 and fails the comparison with 0600 instead of
    // using stray memory.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Expires an hour from now, so the record stays usable for the length of a test.
Session live(std::string token = "tok") { return Session{std::move(token), unix_now() + 3600, "Steve", backend}; }

TEST(SessionStore, SaveThenLoadGivesTheSameRecord) {
    TempDir dir;
    ASSERT_TRUE(save_session(live(), dir.path()));
    auto loaded = load_session(dir.path(), backend);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, live());
    EXPECT_EQ(mode_of(dir / "session.json"), 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json.tmp"));
}

// A data folder on a drive that refuses mode changes: the file made with 0600 is stored all the same.
TEST(SessionStore, StoredWhereTheDriveRefusesModeChanges) {
    TempDir dir;
    for (int refusal : {ENOSYS, EPERM}) {
        // The refusal number is part of the token, so the second round cannot pass by reading the
        // first round's file.
        const Session session = live("tok" + std::to_string(refusal));
        {
            // The inner block ends this object before the load and the mode check below.
            test::DriveAnswers drive({.mode_change = refusal});
            auto saved = save_session(session, dir.path());
            EXPECT_TRUE(saved) << refusal << ": " << (saved ? "" : saved.error().message);
        }
        EXPECT_EQ(load_session(dir.path(), backend), session);
        EXPECT_EQ(mode_of(dir / "session.json"), 0600u);
    }
}

TEST(SessionStore, FileIsCompactInKeyOrder) {
    TempDir dir;
    // Saving does not judge the record: an expiry of -5 is written as it stands, although loading
    // would refuse it.
    ASSERT_TRUE(save_session(Session{"t\"1", -5, "n", "b"}, dir.path()));
    EXPECT_EQ(read_bytes(dir / "session.json"), R"({"session":"t\"1","expiresAt":-5,"name":"n","backend":"b"})");
}

TEST(SessionStore, NoFileOrNoDirectoryGivesNoneAndCreatesNothing) {
    TempDir dir;
    EXPECT_FALSE(load_session(dir.path(), backend));
    EXPECT_FALSE(load_session(dir / "missing", backend));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(SessionStore, AcceptedForms) {
    std::string far = std::to_string(unix_now() + 3600);
    std::string record = R"({"session":"t","expiresAt":)" + far + R"(,"name":"n","backend":")" + backend + "\"}";
    // Accepted are white space around the record, keys in another order, an unknown key with
    // nested values, and a bare array of the four values in the order session, expiresAt, name,
    // backend.
    for (std::string text : {record + "\n", " \r\n\t" + record,
                             R"({"name":"n","backend":")" + std::string(backend) +
                                 R"(","x":{"a":[1,{}]},"session":"t",)" + R"("expiresAt":)" + far + "}",
                             R"(["t",)" + far + R"(,"n",")" + backend + "\"]"}) {
        TempDir dir;
        write_bytes(dir / "session.json", text);
        auto loaded = load_session(dir.path(), backend);
        ASSERT_TRUE(loaded) << text;
        EXPECT_EQ(loaded->session, "t");
        EXPECT_EQ(loaded->name, "n");
    }
}

TEST(SessionStore, InvalidFilesGiveNoneAndStayOnDisk) {
    std::string far = std::to_string(unix_now() + 3600);
    // Both arguments are raw JSON text, not values. That lets a row put in a wrong type, or a
    // second "name" key by closing the first value early.
    auto obj = [&](std::string expires, std::string name = R"("n")") {
        return R"({"session":"t","expiresAt":)" + expires + R"(,"name":)" + name + R"(,"backend":")" + backend + "\"}";
    };
    // Each row breaks one rule: empty text, a byte order mark, trailing text, a value that is no
    // record, a missing or repeated key, an expiry that is not a plain integer, a null name, an
    // array of three or five, or bytes that are not UTF-8. 9223372036854775808 is one more than a
    // signed 64-bit integer holds.
    for (std::string text :
         {std::string(""), std::string("  \n"), "\xEF\xBB\xBF" + obj(far), obj(far) + "x", obj(far) + "{}",
          std::string("null"), std::string("5"), std::string(R"("t")"),
          R"({"session":"t","name":"n","backend":")" + std::string(backend) + "\"}", obj(far, R"("n","name":"m")"),
          obj("\"" + far + "\""), obj(far + ".5"), obj("1e12"), obj(far, "null"), obj("9223372036854775808"),
          R"(["t",)" + far + R"(,"n"])", R"(["t",)" + far + R"(,"n",")" + backend + R"(",1])", obj(far, "\"\xFF\"")}) {
        TempDir dir;
        write_bytes(dir / "session.json", text);
        EXPECT_FALSE(load_session(dir.path(), backend)) << text;
        EXPECT_EQ(read_bytes(dir / "session.json"), text);
    }
}

TEST(SessionStore, ATokenWithAControlCharacterGivesNone) {
    std::string far = std::to_string(unix_now() + 3600);
    // As JSON escapes, then DEL as it is.
    for (std::string token : {"t\\r\\nX-Injected: 1", "t\\n", "\\u0000", "t\\t", "\\u001f", "t\x7f"}) {
        std::string text =
            R"({"session":")" + token + R"(","expiresAt":)" + far + R"(,"name":"n","backend":")" + backend + "\"}";
        TempDir dir;
        write_bytes(dir / "session.json", text);
        EXPECT_FALSE(load_session(dir.path(), backend)) << text;
        EXPECT_EQ(read_bytes(dir / "session.json"), text);
    }
    EXPECT_FALSE(valid_session_token("a\x01"));
    // Spaces and bytes above 0x7F are allowed.
    EXPECT_TRUE(valid_session_token("a b~\xC3\xA9"));
}

TEST(SessionStore, OnlyForItsOwnAddressByteForByte) {
    TempDir dir;
    ASSERT_TRUE(save_session(live(), dir.path()));
    // Letter case, a final slash, a leading space and the default port each make another address,
    // even where a browser would treat them as the same.
    for (const char* other : {"https://API.example.net", "https://api.example.net/", " https://api.example.net",
                              "https://api.example.net:443"}) {
        EXPECT_FALSE(load_session(dir.path(), other)) << other;
    }
    // The mismatches above did not remove or change the file.
    EXPECT_TRUE(load_session(dir.path(), backend));
}

TEST(SessionStore, ExpiryAgainstTheClock) {
    struct Row {
        std::int64_t expires;
        std::int64_t now;
        bool usable;
    };
    // Usable means strictly later than now: 1001 at 1000 passes, 1000 at 1000 does not. An expiry
    // of 0 has no special meaning; it is simply not later than a clock at 0.
    for (auto r : {Row{1000, 1000, false}, Row{1001, 1000, true}, Row{0, 1000, false}, Row{-1, 1000, false},
                   Row{1, 0, true}, Row{0, 0, false}}) {
        EXPECT_EQ(session_usable(Session{"t", r.expires, "n", backend}, backend, r.now), r.usable)
            << r.expires << " at " << r.now;
    }
    // The same rule through the file and the real clock, one second too late.
    TempDir dir;
    ASSERT_TRUE(save_session(Session{"t", unix_now() - 1, "n", backend}, dir.path()));
    EXPECT_FALSE(load_session(dir.path(), backend));
}

TEST(SessionStore, SaveCreatesMissingParents) {
    TempDir dir;
    ASSERT_TRUE(save_session(live(), dir / "x/y"));
    EXPECT_TRUE(load_session(dir / "x/y", backend));
}

TEST(SessionStore, StaleTemporaryFileWithOtherBitsStillGives0600) {
    TempDir dir;
    write_bytes(dir / "session.json.tmp", "old junk that is longer than the record ...........................");
    ::chmod((dir / "session.json.tmp").c_str(), 0644);
    ASSERT_TRUE(save_session(live(), dir.path()));
    EXPECT_EQ(mode_of(dir / "session.json"), 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json.tmp"));
    EXPECT_TRUE(load_session(dir.path(), backend));
}

TEST(SessionStore, ALeftoverTemporaryFileIsReplacedNotReused) {
    // Writing or changing the mode through either kind of link would reach "other", so the old
    // name has to be removed before a new file is made.
    for (auto make_link : {::link, ::symlink}) {
        TempDir dir;
        write_bytes(dir / "other", "someone else's file");
        ::chmod((dir / "other").c_str(), 0644);
        ASSERT_EQ(make_link((dir / "other").c_str(), (dir / "session.json.tmp").c_str()), 0);
        ASSERT_TRUE(save_session(live(), dir.path()));
        EXPECT_EQ(mode_of(dir / "session.json"), 0600u);
        // symlink_status does not follow links, so a link renamed into place would be noticed.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "session.json")));
        EXPECT_EQ(read_bytes(dir / "other"), "someone else's file");
        EXPECT_EQ(mode_of(dir / "other"), 0644u);
    }
}

TEST(SessionStore, Mode0600WhateverTheUmask) {
    TempDir dir;
    // This mask takes away the owner's write bit as well: 0600 would be created as 0400, so the
    // mode must be set again after creation.
    mode_t old = ::umask(0277);
    // The result is kept and asserted later, so that the process-wide mask is restored even when
    // saving fails.
    auto saved = save_session(live(), dir.path());
    ::umask(old);
    ASSERT_TRUE(saved);
    EXPECT_EQ(mode_of(dir / "session.json"), 0600u);
}

TEST(SessionStore, FailedRenameKeepsTheNewRecordInTheTemporaryFile) {
    TempDir dir;
    // A file cannot be renamed over a directory, which makes the last step fail after the record
    // is fully written.
    std::filesystem::create_directory(dir / "session.json");
    auto saved = save_session(live(), dir.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "io");
    EXPECT_EQ(mode_of(dir / "session.json.tmp"), 0600u);
    EXPECT_TRUE(session_from_text(read_bytes(dir / "session.json.tmp")));
}

TEST(SessionStore, DeleteIgnoresEveryFailureAndLeavesTheTemporaryFile) {
    TempDir dir;
    delete_session_file(dir.path());  // nothing there
    write_bytes(dir / "session.json.tmp", "x");
    ASSERT_TRUE(save_session(live(), dir.path()));
    // Written again because the save above replaced the first leftover and renamed it away.
    write_bytes(dir / "session.json.tmp", "x");
    delete_session_file(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "session.json.tmp"));
    // The directory is empty, so std::filesystem::remove would delete it; the deletion must work
    // on files only.
    std::filesystem::create_directory(dir / "session.json");
    delete_session_file(dir.path());  // a directory of that name stays
    EXPECT_TRUE(std::filesystem::is_directory(dir / "session.json"));
}

}  // namespace
}  // namespace hml::core
