/*
 * Checks a manifest in an order that matters: the game must be present before its two version ids
 * are read, and the pack files come last, with their result passed on unchanged.
 */
#include "install/install_game_checks.hpp"

#include "install/pack/manifest_check.hpp"
#include "install/vanilla/paths.hpp"

namespace hml::install {

core::Result<void> check_manifest(const backend::Manifest& manifest) {
    if (!manifest.game)
        return std::unexpected(core::error_new(core::errors::bad_manifest, "the backend has no game.json"));
    if (!valid_version_id(manifest.game->minecraft) || !valid_version_id(manifest.game->neoforge)) {
        return std::unexpected(core::error_new(core::errors::bad_manifest, "game versions"));
    }
    return check_pack_files(manifest.files);
}

}  // namespace hml::install
