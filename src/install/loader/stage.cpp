#include "install/loader/stage.hpp"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "install/download/engine.hpp"
#include "install/pack/install_state.hpp"
#include "install/vanilla/library_items.hpp"
#include "install/vanilla/version_file.hpp"
#include "support/durable.hpp"
#include "support/path_exists.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {
namespace {

// Linux marks the pages of a failed write clean: a later sync of the file succeeds and reads find the cached bytes,
// so no later run may take the file as written. It goes, and with it the loader's version file, so that the next run
// runs the installer, which writes anew what is missing.
void forget_unsynced(const std::filesystem::path& unsynced, const std::filesystem::path& version_file) {
    for (const auto& file : {unsynced, version_file}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) continue;
        if (std::filesystem::remove(file, ec)) (void)support::sync_folder(file.parent_path());
    }
}

// The installer is a program of its own that syncs nothing, and it leaves in place what it finds current, whoever
// wrote it and whenever: an earlier run cut short before its marker, or one whose sync failed. So everything the
// marker vouches for (the loader's version folder and the libraries) is put on the drive first, whatever its times,
// and a power cut can leave no marker over an empty file.
core::Result<void> write_marker(const std::filesystem::path& game_dir, const std::filesystem::path& marker,
                                const std::filesystem::path& version_file) {
    for (const auto& written : {marker.parent_path(), game_dir / "libraries"}) {
        if (!support::try_exists(written)) continue;
        std::filesystem::path unsynced;
        if (auto synced = support::sync_tree(written, &unsynced); !synced) {
            forget_unsynced(unsynced, version_file);
            return synced;
        }
    }
    support::trace_disk(support::DiskStep::mark, marker);
    support::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(core::error_from_errno(errno));
    auto synced = support::sync_data(fd.get(), marker);
    if (!synced) forget_unsynced(marker, version_file);
    return synced;
}

// A marker left from an earlier install would vouch for what this run's installer rewrites: it goes, for good,
// before the installer starts.
core::Result<void> run_installer_unmarked(const InstallJob& job, std::string_view version, std::string_view java,
                                          const std::filesystem::path& marker) {
    std::error_code ec;
    if (std::filesystem::remove(marker, ec)) {
        if (auto synced = support::sync_folder(marker.parent_path()); !synced) return synced;
    } else if (ec) {
        return std::unexpected(core::error_from_io(ec));
    }
    return run_neoforge_installer(job, version, java);
}

}  // namespace

core::Result<VersionJson> ensure_neoforge(const InstallJob& job, std::string_view version, std::string_view java,
                                          bool repair) {
    std::string id = loader_id(version);
    const std::filesystem::path version_file = loader_version_file(job.game_dir, version);
    const std::filesystem::path marker = version_file.parent_path() / ".installed";
    bool current = support::try_exists(marker);
    if (!current) current = read_install_state(job.game_dir).neoforge == version;
    bool install = repair || !current || !neoforge_installed(job.game_dir, version);
    if (install) {
        if (auto ran = run_installer_unmarked(job, version, java, marker); !ran) {
            return std::unexpected(std::move(ran.error()));
        }
    }

    auto loader = load_version_json(job.game_dir, id);
    if (!loader && !install) {
        // Counted as installed, yet its version file does not read (an install from before its output was synced,
        // cut by a power loss): installed again, so Play heals it without a Repair.
        install = true;
        if (auto ran = run_installer_unmarked(job, version, java, marker); !ran) {
            return std::unexpected(std::move(ran.error()));
        }
        loader = load_version_json(job.game_dir, id);
    }
    if (!loader) return loader;
    // Marked only once the installer's version file reads: a marker over a broken one would skip the installer on
    // every later run and fail the same way each time.
    if (install) {
        if (auto marked = write_marker(job.game_dir, marker, version_file); !marked) {
            return std::unexpected(std::move(marked.error()));
        }
    }
    auto items = library_items(loader->libraries, job.game_dir / "libraries", job.endpoints);
    if (auto fetched = download_items(std::move(items), job.client, "neoforge", job.progress, repair); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    return loader;
}

}  // namespace hml::install
