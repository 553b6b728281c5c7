/*
 * Checks that runtime_archive_name reduces a name that may contain folders to its last component,
 * and gives nullopt when no usable one is left.
 */
#include "install/java/runtime_api.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

TEST(RuntimeArchiveName, TakesTheLastPathComponent) {
    struct Case {
        const char* name;
        std::optional<std::string> archive;
    };
    // Trailing "/" and "." parts are skipped, but a final ".." refuses the name instead of falling
    // back to the part before it. An earlier ".." does not matter, and "..jre" is an ordinary
    // name.
    const Case cases[] = {
        {"OpenJDK21U-jre_x64_linux_hotspot_21.0.2_13.tar.gz", "OpenJDK21U-jre_x64_linux_hotspot_21.0.2_13.tar.gz"},
        {"dist/jre.tar.gz", "jre.tar.gz"},
        {"/abs/dist/jre.tar.gz", "jre.tar.gz"},
        {"dist/jre.tar.gz/", "jre.tar.gz"},   // a trailing "/" does not make a component
        {"dist/jre.tar.gz/.", "jre.tar.gz"},  // nor does a trailing "."
        {"dist/jre.tar.gz/.//", "jre.tar.gz"},
        {"./jre.tar.gz", "jre.tar.gz"},
        {"dist//jre.tar.gz", "jre.tar.gz"},
        {"a/../jre.tar.gz", "jre.tar.gz"},
        {"..jre", "..jre"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"..", std::nullopt},
        {"dist/..", std::nullopt},
        {"dist/../", std::nullopt},
        {"/..", std::nullopt},
    };
    // The quotes keep an empty name visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(runtime_archive_name(c.name), c.archive) << '"' << c.name << '"';
}

}  // namespace
}  // namespace hml::install
