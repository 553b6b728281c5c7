/*
 * Covers the settings file from both sides: the exact text that write_settings_file produces, and
 * how load_settings copes with whatever it finds. Loading never fails; a missing or unusable file
 * gives the normalised defaults, and a usable one is normalised on the way in. Writing reports an
 * "io" error and goes through settings.json.tmp and a rename, so the tests block either name,
 * plant a link there and let several threads write at once. The last test covers the folder chosen
 * for a pack.
 */
#include "core/settings_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/library_text.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Already in normal form, so it can be compared directly with what load_settings returns. The
// values follow the member order, which is also the key order in the file.
Settings sample() {
    return Settings{
        "http://localhost:8080", 2048, "/opt/java", "/games/hm", "-Xss2M", "manual", 120, "vanilla", "0.2.2", "keep"};
}

TEST(SettingsFile, GoldenBytesOfThePrettyForm) {
    TempDir dir;
    ASSERT_TRUE(write_settings_file(sample(), dir.path()));
    // Fixes the indent of two spaces, the key order and the lack of a line break at the end.
    EXPECT_EQ(read_bytes(dir / "settings.json"),
              "{\n"
              "  \"backendUrl\": \"http://localhost:8080\",\n"
              "  \"memoryMb\": 2048,\n"
              "  \"javaPath\": \"/opt/java\",\n"
              "  \"gameDir\": \"/games/hm\",\n"
              "  \"jvmArgs\": \"-Xss2M\",\n"
              "  \"colorMode\": \"manual\",\n"
              "  \"hue\": 120,\n"
              "  \"pack\": \"vanilla\",\n"
              "  \"seenVersion\": \"0.2.2\",\n"
              "  \"afterLaunch\": \"keep\"\n"
              "}");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
    EXPECT_EQ(load_settings(dir.path()), sample());
}

TEST(SettingsFile, StringsAreEscapedAsJsonRequiresAndReadBack) {
    TempDir dir;
    Settings s = sample();
    // Only what JSON demands is escaped: quote, backslash and control characters below 0x20. DEL,
    // the slash and UTF-8 letters are written as they are.
    s.jvm_args = "q\" b\\ n\n t\t c\x01 del\x7f /slash \xD0\x96";
    ASSERT_TRUE(write_settings_file(s, dir.path()));
    std::string text = read_bytes(dir / "settings.json");
    // The expected text is joined from raw and ordinary literals because raw ones cannot hold the
    // \x bytes.
    EXPECT_NE(text.find(R"("jvmArgs": "q\" b\\ n\n t\t c\u0001 del)"
                        "\x7f"
                        R"( /slash )"
                        "\xD0\x96"
                        "\""),
              std::string::npos)
        << text;
    EXPECT_EQ(settings_from_text(text).value(), s);
}

TEST(SettingsFile, MissingFileGivesNormalisedDefaultsAndCreatesNothing) {
    TempDir dir;
    auto data_dir = dir / "not-yet";
    // Defaults pass through normalisation too, so they are compared in that form.
    EXPECT_EQ(load_settings(data_dir), normalize_settings(default_settings()));
    EXPECT_FALSE(std::filesystem::exists(data_dir));
}

TEST(SettingsFile, UnusableFileGivesDefaultsForEveryField) {
    const Settings defaults = normalize_settings(default_settings());
    // Several rows pair a valid "/j" with one bad field, so keeping the good part would show. The
    // limits are exceeded by one: 4294967296 is 2^32 for the memory and 65536 is 2^16 for the hue.
    // A repeated key also spoils the whole file.
    for (const char* text : {"", "  ", "{} x", "{}{}", "\xEF\xBB\xBF{}", "not json", R"({"memoryMb":"4096"})",
                             R"({"javaPath":"/j","memoryMb":-1})", R"({"javaPath":"/j","memoryMb":4294967296})",
                             R"({"javaPath":"/j","hue":65536})", R"({"pack":"a","javaPath":"/j","pack":"b"})"}) {
        TempDir dir;
        write_bytes(dir / "settings.json", text);
        EXPECT_EQ(load_settings(dir.path()), defaults) << text;
        EXPECT_EQ(read_bytes(dir / "settings.json"), text);  // left as it was
    }
}

TEST(SettingsFile, LoadNormalisesAndTheNextWriteDropsUnknownKeys) {
    TempDir dir;
    write_bytes(dir / "settings.json", R"({"memoryMb":100,"unknown":[1,2],"backendUrl":"localhost/"})");
    Settings s = load_settings(dir.path());
    EXPECT_EQ(s.memory_mb, 1024u);
    EXPECT_EQ(s.backend_url, "http://localhost");
    ASSERT_TRUE(write_settings_file(s, dir.path()));
    EXPECT_EQ(read_bytes(dir / "settings.json").find("unknown"), std::string::npos);
}

TEST(SettingsFile, WriteCreatesMissingParents) {
    TempDir dir;
    auto data_dir = dir / "a/b/c";
    ASSERT_TRUE(write_settings_file(sample(), data_dir));
    EXPECT_EQ(load_settings(data_dir), sample());
}

TEST(SettingsFile, DataDirectoryThatIsAFileFailsWithIo) {
    TempDir dir;
    // A plain file where the folder should be means that nothing can be created below it.
    write_bytes(dir / "file", "x");
    auto written = write_settings_file(sample(), dir / "file");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "io");
}

TEST(SettingsFile, DirectoryInPlaceOfTheFile) {
    TempDir dir;
    // The read fails and gives defaults. The write gets as far as the rename, which cannot replace
    // a directory with a file.
    std::filesystem::create_directory(dir / "settings.json");
    EXPECT_EQ(load_settings(dir.path()), normalize_settings(default_settings()));
    auto written = write_settings_file(sample(), dir.path());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "io");
    EXPECT_EQ(read_bytes(dir / "settings.json.tmp").substr(0, 1), "{");  // complete, left behind
}

TEST(SettingsFile, TemporaryFileThatCannotBeCreatedLeavesTheOldFile) {
    TempDir dir;
    ASSERT_TRUE(write_settings_file(sample(), dir.path()));
    std::string before = read_bytes(dir / "settings.json");
    // Blocks the temporary name, so the write fails before it can touch settings.json.
    std::filesystem::create_directory(dir / "settings.json.tmp");
    auto written = write_settings_file(default_settings(), dir.path());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "io");
    EXPECT_EQ(written.error().message, hml::test::os_error_text(EISDIR));
    EXPECT_EQ(read_bytes(dir / "settings.json"), before);
}

TEST(SettingsFile, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
    TempDir dir;
    write_bytes(dir / "other", "someone else's file");
    // Opening this name for writing in the usual way would follow the link and overwrite "other".
    ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "settings.json.tmp").c_str()), 0);
    ASSERT_TRUE(write_settings_file(sample(), dir.path()));
    EXPECT_EQ(read_bytes(dir / "other"), "someone else's file");
    // The link itself must not have been moved into place either, hence the status that does not
    // follow it.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "settings.json")));
    EXPECT_EQ(load_settings(dir.path()), normalize_settings(sample()));
}

TEST(SettingsFile, ConcurrentWritersNeverMixTheirTexts) {
    TempDir dir;
    std::vector<Settings> records;
    for (int i = 0; i < 8; ++i) {
        Settings s = sample();
        // Lengths run from 2000 to 4100, each with its own letter, so a long text under a short
        // one, or two halves joined, would give broken JSON or a value that matches no record.
        s.jvm_args = std::string(2000 + i * 300, static_cast<char>('a' + i));  // texts of different lengths
        records.push_back(s);
    }
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const Settings& s : records) {
        // The record is copied into each thread; the counter and the folder are shared by
        // reference, which holds because all threads are joined before they go out of scope.
        writers.emplace_back([&, s] {
            for (int round = 0; round < 20; ++round) {
                if (!write_settings_file(s, dir.path())) failures++;
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    auto final_text = read_bytes(dir / "settings.json");
    auto read = settings_from_text(final_text);
    ASSERT_TRUE(read) << read.error().text();
    // Any of the eight may win, since the order of the last writes is not fixed, but the file must
    // be one of them in full.
    EXPECT_NE(std::find(records.begin(), records.end(), *read), records.end());
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.tmp"));
}

TEST(InstanceDir, PackRule) {
    struct Row {
        const char* game;
        const char* pack;
        const char* out;
    };
    // An empty pack and "default" both mean the game folder itself. The match is case-sensitive,
    // so "Default" gets its own folder under instances, and a slash at the end of the game folder
    // makes no difference.
    for (auto r : {Row{"/g", "", "/g"}, Row{"/g", "default", "/g"}, Row{"/g", "vanilla", "/g/instances/vanilla"},
                   Row{"/g/", "vanilla", "/g/instances/vanilla"}, Row{"rel", "Default", "rel/instances/Default"}}) {
        EXPECT_EQ(instance_dir(r.game, r.pack), std::filesystem::path(r.out)) << r.game << " " << r.pack;
    }
}

}  // namespace
}  // namespace hml::core
