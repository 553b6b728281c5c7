/*
 * Tests the guards between a manifest's text and the disk or network. pack_file_path places a
 * listed path below the instance folder and pack_file_url joins a listed url to the base address;
 * both return nothing for input they refuse. without_user_files filters a list of names instead.
 */
#include "install/pack/paths.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

TEST(PackPaths, LocalPathGuard) {
    const std::filesystem::path base = "/inst";
    struct Case {
        const char* path;
        bool accepted;
    };
    // Reserved names count only at the top level, in any case: Saves/x is refused,
    // mods/Saves/x.jar is not. options.txt passes in that exact spelling alone, since OPTIONS.TXT
    // would open the same file on a drive that ignores case.
    const Case cases[] = {
        {"mods/a.jar", true},
        {"mods/saves/x.jar", true},
        {"config/options.txt", true},
        {"options.txt", true},
        {"saves/world/level.dat", false},
        {"saves", false},
        {"versions/x", false},
        {"assets", false},
        {"libraries/a.jar", false},
        {".hm-launcher.json", false},
        {".hm-launchEr.json", false},
        {".HM-LAUNCHER.JSON", false},
        {".hm-launcher.json.tmp", false},
        {".hm-launcher.json.TMP", false},
        {".hm-launcher.json.tmp2", true},
        {"config/.hm-launcher.json", true},
        {"mods/../x", false},
        {"mods/./x", false},
        {"mods//x", false},
        {"/mods/x", false},
        {"mods/x/", false},
        {"", false},
        {"mods/a:b.jar", false},
        {"mods\\a.jar", false},
        {"Saves/x", false},
        {"LIBRARIES", false},
        {"mods/Saves/x.jar", true},
        {"OPTIONS.TXT", false},
        {"Servers.dat", false},
        {"config/OPTIONS.TXT", true},
    };
    for (const auto& c : cases) {
        auto local = pack_file_path(base, c.path);
        EXPECT_EQ(local.has_value(), c.accepted) << c.path;
        if (local && c.accepted) {
            EXPECT_EQ(*local, base / c.path);
        }
    }
    // The length 8 keeps the NUL and the b after it; a plain C string, as in the table, would end
    // at mods/a.
    EXPECT_FALSE(pack_file_path(base, std::string_view("mods/a\0b", 8)));
}

TEST(PackPaths, AddressGuard) {
    struct Case {
        const char* base;
        const char* url;
        std::optional<std::string> expected;
    };
    // Slashes ending the base are dropped before joining. Two dots are refused even inside a name
    // or a query, and the url must start with /v1/files/, final slash included.
    const Case cases[] = {
        {"https://b.example", "/v1/files/ab/c.jar", "https://b.example/v1/files/ab/c.jar"},
        {"https://b.example///", "/v1/files/x?v=1", "https://b.example/v1/files/x?v=1"},
        {"https://b.example", "/v1/files/a..b", std::nullopt},
        {"https://b.example", "/v1/files/x?q=..", std::nullopt},
        {"https://b.example", "/v2/files/x", std::nullopt},
        {"https://b.example", "/v1/files", std::nullopt},
        {"https://b.example", "https://evil.example/v1/files/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pack_file_url(c.base, c.url), c.expected) << c.url;
}

TEST(PackPaths, UserFilesLeftOutInOrder) {
    // OPTIONS.TXT is dropped like options.txt, config/options.txt stays, and b remains ahead of a
    // because nothing is sorted.
    EXPECT_EQ(without_user_files({"b", "options.txt", "a", "servers.dat", "config/options.txt", "OPTIONS.TXT"}),
              (std::vector<std::string>{"b", "a", "config/options.txt"}));
}

}  // namespace
}  // namespace hml::install
