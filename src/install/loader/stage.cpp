#include "install/loader/stage.hpp"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

#include "install/download/engine.hpp"
#include "install/pack/install_state.hpp"
#include "install/vanilla/library_items.hpp"
#include "install/vanilla/version_file.hpp"
#include "support/durable.hpp"
#include "support/path_exists.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {
namespace {

// A little before now: some drives keep change times to the second or two.
timespec shortly_before_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= 2;
    return now;
}

// The installer is a program of its own that syncs nothing: what it wrote where the marker vouches for it (the
// loader's version folder and the libraries) is put on the drive first, so a power cut can leave no marker over an
// empty file.
core::Result<void> write_marker(const std::filesystem::path& game_dir, const std::filesystem::path& marker,
                                timespec installer_started) {
    for (const auto& written : {marker.parent_path(), game_dir / "libraries"}) {
        if (!support::try_exists(written)) continue;
        if (auto synced = support::sync_tree(written, installer_started); !synced) return synced;
    }
    support::trace_disk(support::DiskStep::mark, marker);
    support::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(core::error_from_errno(errno));
    return support::sync_data(fd.get(), marker);
}

}  // namespace

core::Result<VersionJson> ensure_neoforge(const InstallJob& job, std::string_view version, std::string_view java,
                                          bool repair) {
    std::string id = loader_id(version);
    std::filesystem::path marker = loader_version_file(job.game_dir, version).parent_path() / ".installed";
    bool current = support::try_exists(marker);
    if (!current) current = read_install_state(job.game_dir).neoforge == version;
    bool install = repair || !current || !neoforge_installed(job.game_dir, version);
    const timespec installer_started = shortly_before_now();
    if (install) {
        if (auto ran = run_neoforge_installer(job, version, java); !ran) return std::unexpected(std::move(ran.error()));
    }

    auto loader = load_version_json(job.game_dir, id);
    if (!loader && !install) {
        // Counted as installed, yet its version file does not read (an install from before its output was synced,
        // cut by a power loss): installed again, so Play heals it without a Repair.
        install = true;
        if (auto ran = run_neoforge_installer(job, version, java); !ran) return std::unexpected(std::move(ran.error()));
        loader = load_version_json(job.game_dir, id);
    }
    if (!loader) return loader;
    // Marked only once the installer's version file reads: a marker over a broken one would skip the installer on
    // every later run and fail the same way each time.
    if (install) {
        if (auto marked = write_marker(job.game_dir, marker, installer_started); !marked) {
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
