/*
 * Runs check_pack_files over small file lists and compares the outcome with an expected message,
 * where none means the list passes. The cases cover refused paths, refused addresses and names
 * that clash once case is ignored, and fix which fault is reported when a list has two.
 */
#include "install/pack/manifest_check.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

// Size and digest are the same in every entry, so only path and url can decide a case.
backend::FileEntry file(std::string path, std::string url = "/v1/files/x") {
    return backend::FileEntry{std::move(path), 1, std::string(64, '0'), std::move(url)};
}

TEST(ManifestCheck, Table) {
    struct Case {
        std::vector<backend::FileEntry> files;
        std::optional<std::string> message;  // of the bad_manifest error; none: accepted
    };
    // An exact repeat passes. The whole path is compared without case: Mods/x/A.jar and
    // mods/X/a.JAR both fold to mods/x/a.jar, although config/b stands between them.
    const Case cases[] = {
        {{}, std::nullopt},
        {{file("mods/a.jar"), file("mods/b.jar"), file("mods/a.jar")}, std::nullopt},
        {{file("mods/a.jar"), file("mods/a:b.jar")}, "refused path mods/a:b.jar"},
        {{file("mods/a.jar", "/v2/files/a")}, "refused path mods/a.jar"},
        {{file("mods/Foo.jar"), file("mods/foo.jar")}, "paths differ only in case: mods/Foo.jar and mods/foo.jar"},
        {{file("Mods/x/A.jar"), file("config/b"), file("mods/X/a.JAR")},
         "paths differ only in case: Mods/x/A.jar and mods/X/a.JAR"},
        // a refused name is reported first, wherever it stands
        {{file("mods/Foo.jar"), file("mods/foo.jar"), file("saves/x")}, "refused path saves/x"},
    };
    for (const auto& c : cases) {
        auto checked = check_pack_files(c.files);
        if (c.message) {
            ASSERT_FALSE(checked) << *c.message;
            EXPECT_EQ(checked.error().code, "bad_manifest");
            EXPECT_EQ(checked.error().message, *c.message);
            EXPECT_FALSE(checked.error().backend);
        } else {
            EXPECT_TRUE(checked) << checked.error().message;
        }
    }
}

}  // namespace
}  // namespace hml::install
