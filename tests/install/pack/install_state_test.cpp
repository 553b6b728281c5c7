/*
 * Pins down the install record .hm-launcher.json byte for byte and how it is read back. Two tests
 * write a State into a temporary folder and compare the raw file, so a change in key order,
 * indentation or the missing last line break shows up. The last one parses odd texts, then reads
 * folders with no usable record, where the answer is an empty State and not an error.
 */
#include "install/pack/install_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using test::read_bytes;
using test::TempDir;
using test::write_bytes;

TEST(InstallState, WrittenPrettySortedWithoutFinalLineBreak) {
    TempDir dir;
    ASSERT_TRUE(write_install_state(dir.path(), State{"21.1.5", "7", {"config/a.toml", "mods/b.jar"}}));
    EXPECT_EQ(read_bytes(dir / ".hm-launcher.json"),
              "{\n"
              "  \"neoforge\": \"21.1.5\",\n"
              "  \"manifestVersion\": \"7\",\n"
              "  \"files\": [\n"
              "    \"config/a.toml\",\n"
              "    \"mods/b.jar\"\n"
              "  ]\n"
              "}");
    EXPECT_FALSE(std::filesystem::exists(dir / ".hm-launcher.json.tmp"));
    EXPECT_EQ(read_install_state(dir.path()), (State{"21.1.5", "7", {"config/a.toml", "mods/b.jar"}}));
}

TEST(InstallState, EmptyListWrittenOnOneLine) {
    TempDir dir;
    ASSERT_TRUE(write_install_state(dir.path(), State{}));
    EXPECT_EQ(read_bytes(dir / ".hm-launcher.json"),
              "{\n  \"neoforge\": \"\",\n  \"manifestVersion\": \"\",\n  \"files\": []\n}");
}

TEST(InstallState, ReadTolerantly) {
    struct Case {
        const char* text;
        State expected;
    };
    // Parsing is all or nothing: the number 5 for neoforge also discards the valid manifestVersion
    // "3". An unknown key is merely skipped, and a two-string array fills neoforge and
    // manifestVersion by position.
    const Case cases[] = {
        {R"({"files":["a"],"extra":{"x":1},"manifestVersion":"3"})", {"", "3", {"a"}}},
        {R"(["21.1", "4"])", {"21.1", "4", {}}},
        {R"([])", {}},
        {R"({"files":["a"],"files":["b"],"neoforge":"x"})", {}},
        {R"({"neoforge":5,"manifestVersion":"3"})", {}},
        {R"(["a","b",[],"d"])", {}},
        {R"("text")", {}},
        {"not json", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(install_state_from_text(c.text), c.expected) << c.text;

    TempDir dir;
    EXPECT_EQ(read_install_state(dir.path()), State{});  // no file
    std::filesystem::create_directory(dir / ".hm-launcher.json");
    EXPECT_EQ(read_install_state(dir.path()), State{});  // a directory in its place
}

}  // namespace
}  // namespace hml::install
