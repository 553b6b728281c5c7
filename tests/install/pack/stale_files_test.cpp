#include "install/pack/stale_files.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;

std::string folded(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// A drive that ignores case, over a folder of this machine's: every spelling of a name opens the one entry stored,
// the listing shows the stored spelling only. Inode numbers either follow the entry (kernel drivers) or each
// spelling asked for (exfat-fuse).
struct FoldingDrive {
    fs::path root;
    bool inode_per_spelling;

    std::optional<fs::path> stored(const fs::path& path) const {
        fs::path at = root;
        for (const auto& part : path.lexically_relative(root)) {
            if (part.empty() || part == ".") continue;
            std::error_code ec;
            std::optional<fs::path> match;
            for (fs::directory_iterator it(at, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
                if (folded(it->path().filename()) == folded(part)) match = it->path();
            }
            if (!match) return std::nullopt;
            at = *match;
        }
        return at;
    }

    PackDrive drive() const {
        return PackDrive{
            [this](const fs::path& dir) -> std::optional<std::unordered_set<std::string>> {
                auto real = stored(dir);
                if (!real) return std::nullopt;
                return real_pack_drive().names(*real);
            },
            [this](const fs::path& path) -> std::optional<FileId> {
                auto real = stored(path);
                if (!real) return std::nullopt;
                auto id = real_pack_drive().id(*real);
                if (id && inode_per_spelling) id->inode = std::hash<std::string>{}(path.lexically_normal());
                return id;
            },
            [this](const fs::path& dir, std::string_view relative) {
                if (auto real = stored(dir / relative)) fs::remove(*real);
            },
        };
    }
};

// A pack renames mods/Foo.jar to mods/foo.jar (with new bytes, or with the same bytes, which the sync then finds
// current and leaves under the old spelling), a folder's case changes, and one file is truly stale.
TEST(StaleFiles, OnADriveThatIgnoresCaseNoSpellingOfAKeptFileIsRemoved) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> on_drive;  // as stored after the downloads
        std::vector<std::string> previous;            // the last sync's files
        std::unordered_set<std::string> kept;
        std::map<std::string, std::string> left;  // what the drive holds afterwards, as stored
    };
    const Case cases[] = {
        {"renamed with new bytes",
         {{"mods/foo.jar", "new"}, {"mods/old.jar", "old"}},
         {"mods/Foo.jar", "mods/old.jar"},
         {"mods/foo.jar"},
         {{"mods/foo.jar", "new"}}},
        {"renamed with the same bytes",
         {{"mods/Foo.jar", "same"}, {"mods/old.jar", "old"}},
         {"mods/Foo.jar", "mods/old.jar"},
         {"mods/foo.jar"},
         {{"mods/Foo.jar", "same"}}},
        {"a folder renamed",
         {{"mods/Sub/a.jar", "a"}, {"config/Old.toml", "old"}},
         {"mods/Sub/a.jar", "config/Old.toml"},
         {"mods/sub/a.jar"},
         {{"mods/Sub/a.jar", "a"}}},
        {"the player's worlds and options recorded under other spellings",
         {{"Saves/world/level.dat", "world"}, {"OPTIONS.TXT", "mine"}, {"mods/old.jar", "old"}},
         {"Saves/world/level.dat", "OPTIONS.TXT", "mods/old.jar"},
         {},
         {{"Saves/world/level.dat", "world"}, {"OPTIONS.TXT", "mine"}}},
    };
    for (bool inode_per_spelling : {false, true}) {
        for (const auto& c : cases) {
            test::TempDir tmp;
            const fs::path instance = tmp / "instance";
            for (const auto& [path, bytes] : c.on_drive) test::write_bytes(instance / path, bytes);
            FoldingDrive folding{instance, inode_per_spelling};
            std::vector<std::string> candidates = c.previous;
            for (auto& found : files_under_mods(instance)) candidates.push_back(std::move(found));

            remove_stale_files(instance, candidates, c.kept, folding.drive());

            std::map<std::string, std::string> left;
            for (const auto& entry : fs::recursive_directory_iterator(instance)) {
                if (entry.is_regular_file()) {
                    left[entry.path().lexically_relative(instance).string()] = test::read_bytes(entry.path());
                }
            }
            EXPECT_EQ(left, c.left) << c.name << (inode_per_spelling ? ", an inode per spelling" : "");
        }
    }
}

}  // namespace
}  // namespace hml::install
