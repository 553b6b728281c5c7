#include "install/pack/sync.hpp"

#include <algorithm>

#include "install/pack/in_the_way.hpp"
#include "install/pack/manifest_check.hpp"
#include "install/pack/paths.hpp"
#include "install/pack/stale_files.hpp"
#include "support/path_exists.hpp"

namespace hml::install {
namespace {

// The previous sync's files and whatever lies under "mods".
std::vector<std::string> stale_candidates(const std::filesystem::path& instance_dir, const State& previous) {
    std::vector<std::string> candidates = without_user_files(previous.files);
    std::ranges::move(files_under_mods(instance_dir), std::back_inserter(candidates));
    return candidates;
}

}  // namespace

core::Result<PackPlan> plan_pack_files(const std::filesystem::path& instance_dir, std::string_view backend_url,
                                       const backend::Manifest& manifest) {
    if (auto checked = check_pack_files(manifest.files); !checked) return std::unexpected(std::move(checked.error()));
    PackPlan plan;
    for (const auto& entry : manifest.files) {
        auto local = pack_file_path(instance_dir, entry.path);
        auto address = pack_file_url(backend_url, entry.url);
        if (!local || !address)
            return std::unexpected(core::error_new_owned(core::errors::bad_manifest, "refused path " + entry.path));
        // Two items for one target would race inside the download engine.
        if (!plan.paths.insert(entry.path).second) continue;
        if (is_user_file(entry.path) && support::try_exists(*local)) continue;
        plan.items.push_back(DownloadItem{std::move(*address), std::move(*local), entry.size,
                                          Digest{Digest::Kind::sha256, entry.sha256}});
    }
    return plan;
}

core::Result<void> sync_pack_files(const std::filesystem::path& instance_dir, std::string_view backend_url,
                                   const support::HttpClient& client, const backend::Manifest& manifest, State& state,
                                   const ProgressFn& progress, bool repair) {
    bool verify_pack = repair || state.manifest_version != manifest.version;
    auto plan = plan_pack_files(instance_dir, backend_url, manifest);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // Only what stands where a pack file must go is cleared now; the rest of the stale files go after the downloads.
    std::vector<std::string> wanted;
    for (const auto& entry : manifest.files) {
        if (!is_user_file(entry.path)) wanted.push_back(entry.path);
    }
    auto stale = [&] { return stale_files(instance_dir, stale_candidates(instance_dir, state), plan->paths); };
    if (auto cleared = clear_in_the_way(instance_dir, wanted, stale); !cleared) return cleared;
    if (auto fetched = download_items(std::move(plan->items), client, "mods", progress, verify_pack); !fetched) {
        return fetched;
    }
    remove_stale_files(instance_dir, stale_candidates(instance_dir, state), plan->paths);

    State synced = state;
    synced.manifest_version = manifest.version;
    synced.files.assign(plan->paths.begin(), plan->paths.end());
    std::ranges::sort(synced.files);
    // The record as it stands already says this: a Play with nothing to do writes nothing.
    if (synced == state) return {};
    if (auto written = write_install_state(instance_dir, synced); !written) return written;
    state = std::move(synced);
    return {};
}

}  // namespace hml::install
