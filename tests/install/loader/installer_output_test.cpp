#include "install/loader/installer_output.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

TEST(InstallerOutput, KeepsTheLastTwelveTrimmedLines) {
    InstallerOutput output;
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(output.add("  line " + std::to_string(i) + " \r"), "line " + std::to_string(i));
    }
    std::string expected;
    for (int i = 19; i <= 30; ++i) expected += (i > 19 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(output.joined(), expected);
}

TEST(InstallerOutput, BlankLinesAreNeitherReportedNorKept) {
    InstallerOutput output;
    EXPECT_EQ(output.add(""), std::nullopt);
    EXPECT_EQ(output.add(" \t "), std::nullopt);
    EXPECT_EQ(output.joined(), "");
}

TEST(InstallerOutput, DetailCutAtOneHundredTwentyCharactersLineKeptWhole) {
    InstallerOutput output;
    std::string line;
    for (int i = 0; i < 200; ++i) line += "\xc3\xa9";  // "é": two bytes, one character
    auto detail = output.add(line);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->size(), 240u);
    EXPECT_EQ(output.joined(), line);
}

TEST(InstallerOutput, InvalidUtf8IsReplaced) {
    InstallerOutput output;
    EXPECT_EQ(output.add("bad \xff byte"), "bad \xef\xbf\xbd byte");
}

}  // namespace
}  // namespace hml::install
