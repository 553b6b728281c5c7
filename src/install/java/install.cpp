#include "install/java/install.hpp"

#include "install/download/engine.hpp"
#include "install/java/archive.hpp"
#include "install/java/probe.hpp"
#include "install/java/runtime.hpp"
#include "install/java/runtime_api.hpp"
#include "install/job/install_job.hpp"

namespace hml::install {

namespace fs = std::filesystem;

namespace {

// The unpack is plain blocking file work; a fault escaping it is the task's failure, not a crash.
core::Result<void> guarded_unpack(const fs::path& archive, const fs::path& staging, const fs::path& final_dir) {
    try {
        return unpack_runtime(archive, staging, final_dir);
    } catch (...) {
        return std::unexpected(core::error_from_task(core::task_failure_from(std::current_exception())));
    }
}

}  // namespace

core::Result<fs::path> install_runtime(const InstallJob& job, std::uint32_t required, const JavaSeams& seams) {
    // Java splits its own library path at ':', so it cannot start from such a folder: nothing is fetched for one,
    // and the player is told to set up a Java and name it in the settings.
    if (runtime_dir(job.data_dir, required).native().find(':') != std::string::npos) {
        return std::unexpected(
            core::error_new(core::errors::java_missing, "a Java runtime cannot run from a folder with ':'"));
    }
    auto assets = fetch_runtime_assets(job.client, job.endpoints.runtime_api, required);
    if (!assets) return std::unexpected(assets.error());
    if (assets->empty())
        return std::unexpected(core::error_new(core::errors::java_missing, "no runtime for this system"));
    const Package& package = assets->front().binary.package;
    auto name = runtime_archive_name(package.name);
    if (!name) return std::unexpected(core::error_new(core::errors::bad_data, "runtime name"));

    const fs::path runtime = job.data_dir / "runtime";
    const fs::path archive = runtime / *name;
    std::vector<DownloadItem> items{{package.link, archive, package.size, Digest::sha256(package.checksum)}};
    if (auto fetched = download_items(std::move(items), job.client, "java", job.progress, true, seams.download);
        !fetched)
        return std::unexpected(fetched.error());

    const fs::path final_dir = runtime_dir(job.data_dir, required);
    const fs::path staging = runtime / ("java-" + std::to_string(required) + ".tmp");
    if (auto unpacked = guarded_unpack(archive, staging, final_dir); !unpacked)
        return std::unexpected(unpacked.error());

    fs::path java = final_dir / "bin" / "java";
    // Unpacked, but where its drive lets no program run (exFAT or FAT mounted without execute bits, a noexec
    // mount): the player is pointed at the folder, not told that no Java could be had.
    if (start_refused(java)) {
        std::string why = "Java " + std::to_string(required) + " cannot run from " + final_dir.string() +
                          ": its drive does not let programs run there";
        return std::unexpected(core::error_new_owned(core::errors::io, std::move(why)));
    }
    auto major = seams.probe(java);
    if (!major)
        return std::unexpected(core::error_new(core::errors::java_missing, "downloaded runtime does not start"));
    // A runtime older than asked for would only fail later, inside the game.
    if (*major < required) {
        return std::unexpected(core::error_new_owned(
            core::errors::java_missing,
            "downloaded runtime is Java " + std::to_string(*major) + " < " + std::to_string(required)));
    }
    return java;
}

}  // namespace hml::install
