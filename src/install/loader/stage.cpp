#include "install/loader/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "install/download/engine.hpp"
#include "install/pack/install_state.hpp"
#include "install/vanilla/library_items.hpp"
#include "install/vanilla/version_file.hpp"
#include "support/drive_watch.hpp"
#include "support/durable.hpp"
#include "support/path_exists.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {
namespace {

// A file that may not be what it reads as goes for good, its name with it.
void forget(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return;
    if (std::filesystem::remove(file, ec)) (void)support::sync_folder(file.parent_path());
}

// Linux marks the pages of a failed write clean: a later sync of the file succeeds and reads find the cached bytes,
// so no later run may take the file as written. It goes, and with it the loader's version file, so that the next run
// runs the installer, which writes anew what is missing.
void forget_unsynced(const std::filesystem::path& unsynced, const std::filesystem::path& version_file) {
    forget(unsynced);
    forget(version_file);
}

// The drives the installer writes to (the loader's version folder and the libraries, which the marker vouches for),
// watched from before it starts: its files are closed when it ends, and one whose writeback failed is clean, so the
// system may drop it from memory with its record of the loss before our sync of the file asks; another program's
// sync of the drive may have been told first too. A sync through the watch still tells.
struct InstallerWatch {
    std::vector<std::filesystem::path> folders;
    std::vector<support::DriveWatch> drives;
    std::chrono::system_clock::time_point began;  // the clock of change times
};

core::Result<InstallerWatch> watch_installer(const std::filesystem::path& game_dir,
                                             const std::filesystem::path& marker) {
    InstallerWatch watch{{marker.parent_path(), game_dir / "libraries"}, {}, {}};
    for (const auto& folder : watch.folders) {
        auto drive = support::DriveWatch::begin(folder);
        if (!drive) return std::unexpected(std::move(drive.error()));
        bool known = false;
        for (const auto& other : watch.drives) known = known || other.device() == drive->device();
        if (!known) watch.drives.push_back(std::move(*drive));
    }
    // Early by the coarsest change time a drive keeps (FAT: two seconds), and the tick its clock may lag.
    watch.began = std::chrono::system_clock::now() - std::chrono::seconds(2);
    return watch;
}

// A failed sync of a whole drive names no file: whatever the installer may have written or changed since it started
// goes, as a file whose own sync failed does. Its change time is set by the system, not by the installer.
void forget_written_since(const InstallerWatch& watch, const std::filesystem::path& version_file) {
    forget(version_file);
    for (const auto& folder : watch.folders) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            const auto changed =
                std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
            if (changed >= watch.began) forget(it->path());
        }
    }
}

// The installer is a program of its own that syncs nothing, and it leaves in place what it finds current, whoever
// wrote it and whenever: an earlier run cut short before its marker, or one whose sync failed. So everything the
// marker vouches for (the loader's version folder and the libraries) is put on the drive first, whatever its times,
// and a power cut can leave no marker over an empty file.
core::Result<void> write_marker(const std::filesystem::path& marker, const std::filesystem::path& version_file,
                                const InstallerWatch& watch) {
    for (const auto& written : watch.folders) {
        if (!support::try_exists(written)) continue;
        std::filesystem::path unsynced;
        if (auto synced = support::sync_tree(written, &unsynced); !synced) {
            forget_unsynced(unsynced, version_file);
            return synced;
        }
    }
    for (const auto& drive : watch.drives) {
        if (auto synced = drive.sync(marker.parent_path()); !synced) {
            forget_written_since(watch, version_file);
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
// before the installer starts, and the drives it writes to are watched from then on.
core::Result<InstallerWatch> run_installer_unmarked(const InstallJob& job, std::string_view version,
                                                    std::string_view java, const std::filesystem::path& marker) {
    std::error_code ec;
    if (std::filesystem::remove(marker, ec)) {
        if (auto synced = support::sync_folder(marker.parent_path()); !synced) return std::unexpected(synced.error());
    } else if (ec) {
        return std::unexpected(core::error_from_io(ec));
    }
    auto watch = watch_installer(job.game_dir, marker);
    if (!watch) return watch;
    if (auto ran = run_neoforge_installer(job, version, java); !ran) return std::unexpected(std::move(ran.error()));
    return watch;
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
    std::optional<InstallerWatch> watch;
    if (install) {
        auto ran = run_installer_unmarked(job, version, java, marker);
        if (!ran) return std::unexpected(std::move(ran.error()));
        watch = std::move(*ran);
    }

    auto loader = load_version_json(job.game_dir, id);
    if (!loader && !install) {
        // Counted as installed, yet its version file does not read (an install from before its output was synced,
        // cut by a power loss): installed again, so Play heals it without a Repair.
        install = true;
        auto ran = run_installer_unmarked(job, version, java, marker);
        if (!ran) return std::unexpected(std::move(ran.error()));
        watch = std::move(*ran);
        loader = load_version_json(job.game_dir, id);
    }
    if (!loader) return loader;
    // Marked only once the installer's version file reads: a marker over a broken one would skip the installer on
    // every later run and fail the same way each time.
    if (install) {
        if (auto marked = write_marker(marker, version_file, *watch); !marked) {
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
