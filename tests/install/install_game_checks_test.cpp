/*
 * Feeds check_manifest manifests that differ only in their game entry and compares each answer
 * with the table's expected error or acceptance.
 */
#include "install/install_game_checks.hpp"

#include <gtest/gtest.h>

namespace hml::install {
namespace {

TEST(InstallChecks, ManifestTable) {
    struct Case {
        std::optional<backend::Game> game;
        std::optional<core::Error> error;
    };
    // One error serves both ids, so a refusal does not tell which of the two was bad.
    const auto versions = core::error_new("bad_manifest", "game versions");
    // Each refused pair spoils just one id; 65 characters fail where 64 pass, and the last row
    // shows that '-', '+' and '_' are allowed.
    const Case cases[] = {
        {std::nullopt, core::error_new("bad_manifest", "the backend has no game.json")},
        {backend::Game{std::string(65, '1'), "21.1.5"}, versions},
        {backend::Game{"1.21.1", ""}, versions},
        {backend::Game{".1", "21.1.5"}, versions},
        {backend::Game{"1.21.1", "21/1"}, versions},
        {backend::Game{"1 21", "21.1.5"}, versions},
        {backend::Game{std::string(64, 'a'), "21.1.5-beta+x_y"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto checked = check_manifest(backend::Manifest{c.game, "1", {}});
        // An empty error marks a row that must be accepted.
        if (c.error) {
            EXPECT_EQ(checked, std::unexpected(*c.error));
        } else {
            EXPECT_TRUE(checked);
        }
    }
}

}  // namespace
}  // namespace hml::install
