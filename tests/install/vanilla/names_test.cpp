/*
 * Tables for the functions that turn names from version files into paths and keys. maven_path and
 * library_key take a library's coordinate apart, safe_join puts a relative path under a base
 * folder, and valid_version_id judges an id that version_dir and client_jar_path use as a folder
 * and file name. An empty optional or false means the name is refused.
 */
#include <gtest/gtest.h>

#include "install/vanilla/library_names.hpp"
#include "install/vanilla/paths.hpp"

namespace hml::install {
namespace {

TEST(MavenPath, Table) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    // Dots in the group become folders, a fourth part is added to the file name after "-", and the
    // text after "@" replaces "jar". Parts after the fourth are ignored. In "a:b@zip:1" just "a:b"
    // is left as the coordinate, which has no version.
    const Case cases[] = {
        {"net.example:lib:1.2", "net/example/lib/1.2/lib-1.2.jar"},
        {"net.example:lib:1.2:natives@zip", "net/example/lib/1.2/lib-1.2-natives.zip"},
        {"net.example:lib:1.2@txt", "net/example/lib/1.2/lib-1.2.txt"},
        {"a:b:1:c:ignored:more", "a/b/1/b-1-c.jar"},
        {"net.example:lib", std::nullopt},
        {"single", std::nullopt},
        {"a:b@zip:1", std::nullopt},  // the coordinate ends at the first "@"
    };
    for (const auto& c : cases) EXPECT_EQ(maven_path(c.name), c.path) << c.name;
}

TEST(LibraryKey, Table) {
    struct Case {
        const char* name;
        const char* key;
    };
    // The key drops the version and the extension but keeps the fourth part. Versions 1.2 and 2.0
    // of one library therefore share a key, while its natives have another. Names with fewer than
    // three parts come back unchanged.
    const Case cases[] = {
        {"net.example:lib:1.2", "net.example:lib"},
        {"net.example:lib:2.0@zip", "net.example:lib"},
        {"net.example:lib:1.2:natives-linux", "net.example:lib:natives-linux"},
        {"net.example:lib:1.2:natives:x@jar", "net.example:lib:natives"},
        {"net.example:lib", "net.example:lib"},
        {"lonely", "lonely"},
    };
    for (const auto& c : cases) EXPECT_EQ(library_key(Library{c.name, {}, {}, {}}), c.key) << c.name;
}

TEST(SafeJoin, Table) {
    const std::filesystem::path base = "/game/libraries";
    struct Case {
        std::string relative;
        std::optional<std::filesystem::path> joined;
    };
    // One empty, "." or ".." piece refuses the whole path, yet dots inside a longer piece such as
    // "..a" are fine. The last row gives its length, 3, because without it the string would end at
    // the NUL and become the acceptable "a".
    const Case cases[] = {
        {"a/b/c.jar", base / "a" / "b" / "c.jar"},
        {"lib-1.2.3.tar.gz", base / "lib-1.2.3.tar.gz"},
        {"..a/b..", base / "..a" / "b.."},
        {"", std::nullopt},
        {"a//b", std::nullopt},
        {"/a", std::nullopt},
        {"a/", std::nullopt},
        {"a/./b", std::nullopt},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"c:/x", std::nullopt},
        {"a\\b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_join(base, c.relative), c.joined) << c.relative;
}

TEST(ValidVersionId, Table) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The longest id allowed has 64 characters. The last row holds a letter outside ASCII, written
    // as its two UTF-8 bytes.
    const Case cases[] = {
        {"1.21.1", true},
        {"21.1.77-beta", true},
        {"1.20.1+build_3", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {".hidden", false},
        {"1.21 1", false},
        {"a/b", false},
        {"..", false},
        {"v\xC3\xA9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_version_id(c.id), c.valid) << c.id;
}

TEST(VersionPaths, UnderVersionsFolder) {
    // The id appears twice in the jar's path, once as the folder and once as the file name.
    EXPECT_EQ(version_dir("/g", "1.21"), std::filesystem::path("/g/versions/1.21"));
    EXPECT_EQ(client_jar_path("/g", "1.21"), std::filesystem::path("/g/versions/1.21/1.21.jar"));
}

}  // namespace
}  // namespace hml::install
