/*
 * Feeds Java version banners to parse_java_version and compares the major number it returns, or
 * the empty result for text that holds none.
 */
#include "install/java/version.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

TEST(JavaVersion, ReadsTheMajorVersionFromTheQuotedText) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> major;
    };
    // A leading "1." hands over to the number after it, so 1.8.0_402 gives 8 while a bare 1 gives
    // nothing. Otherwise the digits end at the first other character, as in 22-ea and 11+28.
    const Case cases[] = {
        {"openjdk version \"21.0.2\" 2024-01-16", 21},
        {"java version \"17\"", 17},
        {"java version \"1.8.0_402\"", 8},
        {"openjdk version \"22-ea\" 2024-03-19", 22},
        {"openjdk version \"11+28\"", 11},
        {"version \"1\"", std::nullopt},
        {"version \"1.\"", std::nullopt},
        {"no quotation mark here 21.0.2", std::nullopt},
        {"version \"\"", std::nullopt},
        {"version \"x21\"", std::nullopt},
        {"version \"4294967296.0\"", std::nullopt},  // overflows 32 bits
        {"version \"4294967295\"", 4294967295u},
        {"version \"25.0.1", 25},  // no closing mark: to the end
        {"version \"1.9-ea\"", 9},
        {"a \"21\" b \"17\"", 21},  // the first quoted text counts
    };
    for (const auto& c : cases) EXPECT_EQ(parse_java_version(c.text), c.major) << c.text;
}

}  // namespace
}  // namespace hml::install
