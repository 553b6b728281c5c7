/*
 * Runs the install stages in a fixed order, each using what earlier ones returned, and leaves at
 * the first error. The manifest is checked before any folder is made. Java comes before the loader
 * stage, which is given the path of the Java executable, and the vanilla version data comes before
 * the libraries and assets chosen from it. The result is returned only once the pack files are
 * synced as well; after a failure nothing here undoes what earlier stages put on disk.
 */
#include "install/install_game.hpp"

#include "install/download/engine.hpp"
#include "install/install_game_checks.hpp"
#include "install/java/runtime.hpp"
#include "install/loader/jar.hpp"
#include "install/loader/stage.hpp"
#include "install/pack/install_state.hpp"
#include "install/pack/sync.hpp"
#include "install/vanilla/asset_sync.hpp"
#include "install/vanilla/client_downloads.hpp"
#include "install/vanilla/paths.hpp"
#include "install/vanilla/version_stage.hpp"

namespace hml::install {
namespace {

// Announces a stage before any amount is known, hence 0 of 0.
void report(const InstallJob& job, std::string_view stage) { job.progress(Progress{std::string(stage), 0, 0, ""}); }

core::Result<void> create_dirs(const std::filesystem::path& dir) {
    std::error_code ec;
    // A folder that already exists is no error, so a repeated run passes here.
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    return {};
}

}  // namespace

core::Result<InstallResult> install_game(const InstallJob& job, const backend::Manifest& manifest, bool repair) {
    if (auto checked = check_manifest(manifest); !checked) return std::unexpected(std::move(checked.error()));
    // Dereferencing is valid only because check_manifest refuses a manifest without a game.
    const backend::Game& game = *manifest.game;
    // Every path below is built from these two checked ids, never from an id read out of a downloaded file.
    const std::string& minecraft = game.minecraft;
    const std::string loader = loader_id(game.neoforge);
    if (auto made = create_dirs(job.game_dir); !made) return std::unexpected(std::move(made.error()));

    InstallResult result;
    report(job, "java");
    auto java = ensure_java(job, game.java);
    if (!java) return std::unexpected(std::move(java.error()));
    result.java = java->string();

    report(job, "minecraft");
    auto vanilla = ensure_version(job.game_dir, minecraft, job.client, job.endpoints);
    if (!vanilla) return std::unexpected(std::move(vanilla.error()));
    // Moved into the result first, since the library and asset stages read it from there;
    // `vanilla` must not be read afterwards.
    result.vanilla_version = std::move(*vanilla);
    auto items = client_download_items(job.game_dir, minecraft, result.vanilla_version, job.endpoints);
    if (!items) return std::unexpected(std::move(items.error()));
    // No report() precedes this call: the stage name "libraries" is passed along with the progress
    // receiver.
    if (auto fetched = download_items(std::move(*items), job.client, "libraries", job.progress, repair); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }

    report(job, "assets");
    if (auto assets =
            sync_assets(job.game_dir, result.vanilla_version, job.client, job.endpoints, job.progress, repair);
        !assets) {
        return std::unexpected(std::move(assets.error()));
    }

    auto loader_version = ensure_neoforge(job, game.neoforge, result.java, repair);
    if (!loader_version) return std::unexpected(std::move(loader_version.error()));
    result.loader_version = std::move(*loader_version);

    // Takes the loader id derived from the NeoForge version, where the stage before takes the
    // plain version.
    auto jar = link_loader_jar(job.game_dir, minecraft, loader, repair);
    if (!jar) return std::unexpected(std::move(jar.error()));
    result.client_jar = std::move(*jar);

    report(job, "mods");
    // Made this late, so a run that fails in an earlier stage does not create it here; it must
    // exist before the pack files are synced into it.
    if (auto made = create_dirs(job.instance_dir); !made) return std::unexpected(std::move(made.error()));
    State state = read_install_state(job.instance_dir);
    if (auto synced =
            sync_pack_files(job.instance_dir, job.backend_url, job.client, manifest, state, job.progress, repair);
        !synced) {
        return std::unexpected(std::move(synced.error()));
    }
    return result;
}

}  // namespace hml::install
