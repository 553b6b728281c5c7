/*
 * Checks how read_json_text turns JSON into version files, version lists and asset indexes.
 * Records may be written as objects or as arrays with their fields in a fixed order, and both
 * forms are read here. Refusals are compared as whole messages with line and column, so a change
 * of wording, or of the place where the reader stops, fails a test. failure_of turns a read into
 * such a message so that the cases fit in a table.
 */
#include "install/vanilla/version_json.hpp"

#include <gtest/gtest.h>

#include "install/vanilla/asset_index.hpp"
#include "install/vanilla/version_list.hpp"

namespace hml::install {
namespace {

using support::read_json_text;

TEST(VersionJsonReader, ReadsAFullVersionFile) {
    // The text also holds keys that no check below looks at, such as "type", "server" and
    // "totalSize". The read has to succeed with them present.
    auto version = read_json_text<VersionJson>(R"({
      "id": "1.21.1", "mainClass": "net.example.Main", "type": "release",
      "arguments": {
        "game": ["--username", "${auth_player_name}",
                 {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}],
        "jvm": [[[{"action": "allow", "os": {"name": "linux"}}], ["-Da=1", "-Db=2"]]]
      },
      "libraries": [
        {"name": "a:b:1", "downloads": {"artifact": {"path": "a/b/1/b-1.jar", "url": "http://x/b-1.jar", "size": 3}}},
        {"name": "c:d:2", "url": "http://repo/", "rules": [{"action": "allow"}]}
      ],
      "downloads": {"client": {"url": "http://x/client.jar", "sha1": "ab", "size": 10}, "server": {"url": "s"}},
      "assetIndex": {"id": "17", "url": "http://x/17.json", "sha1": "cd", "size": 5, "totalSize": 99}
    })");
    ASSERT_TRUE(version) << version.error().text();
    EXPECT_EQ(version->id, "1.21.1");
    EXPECT_EQ(version->inherits_from, std::nullopt);
    EXPECT_EQ(version->main_class, "net.example.Main");
    ASSERT_EQ(version->arguments.game.size(), 3u);
    // An argument is either a plain string or a RuledArg. The expected value is spelled out as the
    // variant so that the comparison covers which of the two was chosen.
    EXPECT_EQ(version->arguments.game[1].value, (std::variant<std::string, RuledArg>{"${auth_player_name}"}));
    const auto& demo = std::get<RuledArg>(version->arguments.game[2].value);
    // The value was a single string in the JSON. list() gives it as a list of one, so callers need
    // not tell it from the array form.
    EXPECT_EQ(demo.value.list(), std::vector<std::string>{"--demo"});
    ASSERT_EQ(version->arguments.jvm.size(), 1u);  // the array form of a ruled argument
    const auto& jvm = std::get<RuledArg>(version->arguments.jvm[0].value);
    EXPECT_EQ(jvm.rules[0].os, (OsRule{"linux", std::nullopt}));
    EXPECT_EQ(jvm.value.list(), (std::vector<std::string>{"-Da=1", "-Db=2"}));
    ASSERT_EQ(version->libraries.size(), 2u);
    const auto& artifact = version->libraries[0].downloads->artifact;
    ASSERT_TRUE(artifact);
    EXPECT_EQ(artifact->sha1, std::nullopt);  // a library without sha1 reads
    EXPECT_EQ(artifact->size, 3u);
    EXPECT_EQ(version->libraries[1].url, "http://repo/");
    EXPECT_EQ(version->downloads->client.path, std::nullopt);
    EXPECT_EQ(version->asset_index, (AssetIndexRef{"17", "http://x/17.json", "cd", 5}));
}

TEST(VersionJsonReader, MissingArgumentsAndLibrariesAreEmpty) {
    // Lists that are left out read as empty. A key that is present with null is another matter:
    // the refusals below reject null for both arguments and libraries.
    auto version = read_json_text<VersionJson>(R"({"id": "old", "inheritsFrom": "1.21.1"})");
    ASSERT_TRUE(version) << version.error().text();
    EXPECT_EQ(version->arguments, Arguments{});
    EXPECT_TRUE(version->libraries.empty());
    EXPECT_EQ(version->inherits_from, "1.21.1");
    EXPECT_EQ(version->downloads, std::nullopt);
}

TEST(VersionJsonReader, ArrayForms) {
    // Seven places, one for each field: the id is first, the arguments fourth and the libraries
    // fifth. Inside the arguments the game list comes before the jvm list, so "-x" is a jvm
    // argument. A library is name, downloads, rules and address, and a rule starts with its
    // action.
    auto version = read_json_text<VersionJson>(
        R"(["v", null, null, [[], ["-x"]], [["n:a:1", null, [["allow", null, null]], null]], null, null])");
    ASSERT_TRUE(version) << version.error().text();
    EXPECT_EQ(version->arguments.jvm.size(), 1u);
    EXPECT_EQ(version->libraries[0].rules[0].action, "allow");
    auto arguments = read_json_text<Arguments>("[]");  // both lists may be left off
    ASSERT_TRUE(arguments) << arguments.error().text();
    // The order is path, address, sha1, size. Path and sha1 may be null, but they still take up
    // their places.
    auto artifact = read_json_text<Artifact>(R"([null, "u", null, 7])");
    ASSERT_TRUE(artifact) << artifact.error().text();
    EXPECT_EQ(artifact->size, 7u);
}

struct Failure {
    const char* what;
    std::string_view text;
    std::string error;
};

// The type is named by the caller, since the text cannot tell it. A text that unexpectedly reads
// gives "read", so the row fails with a clear difference and no error is taken from a successful
// result.
template <class T>
std::string failure_of(std::string_view text) {
    auto read = read_json_text<T>(text);
    return read ? std::string("read") : read.error().text();
}

TEST(VersionJsonReader, Refusals) {
    // Columns count from 1 and name the last character the reader took. In the first row that is
    // column 16, the closing quote of the second "id". A missing field is noticed at the closing
    // brace, hence column 18 for the text without an id. An argument that fits neither form gives
    // the same general message whatever was wrong with it; the ruled one is reported at column 59,
    // its closing brace, after it has been read whole.
    const Failure version_cases[] = {
        {"key twice", R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 16"},
        {"null arguments", R"({"id": "a", "arguments": null})",
         "invalid type: null, expected struct Arguments at line 1 column 29"},
        {"numeric argument", R"({"id": "a", "arguments": {"game": ["x", 5]}})",
         "data did not match any variant of untagged enum Arg at line 1 column 41"},
        {"ruled argument with a numeric value", R"({"id": "a", "arguments": {"jvm": [{"rules": [], "value": 1}]}})",
         "data did not match any variant of untagged enum Arg at line 1 column 59"},
        {"ruled argument without rules", R"({"id": "a", "arguments": {"jvm": [{"value": "x"}]}})",
         "data did not match any variant of untagged enum Arg at line 1 column 48"},
        {"libraries as an object", R"({"id": "a", "libraries": {}})",
         "invalid type: map, expected a sequence at line 1 column 27"},
        {"libraries null", R"({"id": "a", "libraries": null})",
         "invalid type: null, expected a sequence at line 1 column 29"},
        {"no id", R"({"mainClass": "m"})", "missing field `id` at line 1 column 18"},
        {"short array", R"(["a", null, null, [], []])",
         "invalid length 5, expected struct VersionJson with 7 elements at line 1 column 25"},
        {"library short array", R"({"id": "a", "libraries": [["n:a:1", null, []]]})",
         "invalid length 3, expected struct Library with 4 elements at line 1 column 45"},
        {"size with a fraction", R"({"id": "a", "downloads": {"client": {"url": "u", "size": 1.5}}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 60"},
        {"not a record", R"("a")", "invalid type: string \"a\", expected struct VersionJson at line 1 column 3"},
    };
    for (const auto& c : version_cases) EXPECT_EQ(failure_of<VersionJson>(c.text), c.error) << c.what;

    // Arguments accepts an empty array because its lists may be left off. Here the single place
    // must be filled, even though an object without the key would be possible.
    EXPECT_EQ(failure_of<LibraryDownloads>("[]"),
              "invalid length 0, expected struct LibraryDownloads with 1 element at line 1 column 2");
    // One incomplete entry spoils the whole manifest, even when the wanted one is complete.
    EXPECT_EQ(failure_of<VersionList>(
                  R"({"latest": {}, "versions": [{"id": "1", "url": "u", "sha1": "s"}, {"id": "2", "url": "u"}]})"),
              "missing field `sha1` at line 1 column 89");
    // Column 31 is the brace that closes the entry "a", not the end of the text, so the message
    // points at the incomplete object.
    EXPECT_EQ(failure_of<AssetIndex>(R"({"objects": {"a": {"hash": "h"}}})"),
              "missing field `size` at line 1 column 31");
}

TEST(VersionListReader, FindsTheFirstEntryWithTheId) {
    // Two entries share an id and the earlier one wins. Asking for "1.2" finds nothing, so an id
    // is compared whole and not as a prefix. The text has no "latest" key, which the reader does
    // not need.
    auto list = read_json_text<VersionList>(
        R"({"versions": [{"id": "1.21", "url": "first", "sha1": "s"}, {"id": "1.21", "url": "second", "sha1": "t"}]})");
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_EQ(find_version_ref(*list, "1.21")->url, "first");
    EXPECT_EQ(find_version_ref(*list, "1.2"), std::nullopt);
}

}  // namespace
}  // namespace hml::install
