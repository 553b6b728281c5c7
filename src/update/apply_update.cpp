#include "update/apply_update.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "backend/api_client.hpp"
#include "core/busy_hold.hpp"
#include "install/download/check.hpp"
#include "update/leftovers.hpp"
#include "update/replaceable_exe.hpp"
#include "update/swap.hpp"
#include "update/update_plan.hpp"
#include "update/update_source.hpp"
#include "update/version.hpp"

namespace hml::update {
namespace {

core::Error failed(std::string message) {
    return core::error_new_owned(core::errors::update_failed, std::move(message));
}

install::DownloadItem item_for(const PlannedFile& file, const std::filesystem::path& path) {
    return install::DownloadItem{file.url, path, file.entry.size, install::Digest::sha256(file.entry.sha256)};
}

}  // namespace

core::Result<void> apply_update(core::AppState& state, const UpdateHost& host) {
    core::BusyHold busy(state.busy);
    if (!busy.held()) return std::unexpected(core::error_new(core::errors::already_running, ""));

    auto exe = replaceable_exe_path(host.program, host.environment);
    if (!exe) return std::unexpected(failed("this copy cannot replace itself"));
    // Two copies on one folder would write the same ".new" files and swap each other's halves in.
    auto folder_lock = support::try_lock_dir(exe->parent_path());
    if (!folder_lock) return std::unexpected(failed(std::move(folder_lock.error().message)));
    if (!*folder_lock) return std::unexpected(core::error_new(core::errors::already_running, ""));

    // One context for the release and its files, so both come from the same backend.
    core::ApiContext context = core::api_context(state);
    if (!is_trusted_update_source(context.base_url)) {
        return std::unexpected(failed("the release does not come over https"));
    }
    auto release = backend::fetch_update(context, platform_target);
    if (!release) return std::unexpected(std::move(release.error()));
    if (!*release || !is_newer_version((*release)->version, program_version)) {
        return std::unexpected(failed("no update"));
    }
    const backend::Update& update = **release;

    auto plan = plan_update(update.files, *exe, context.base_url);
    if (!plan) return std::unexpected(std::move(plan.error()));

    std::vector<install::DownloadItem> downloads;
    std::vector<SwapPair> swaps;
    for (const PlannedFile& file : *plan) {
        if (install::file_is_current(item_for(file, file.dest), true)) continue;
        downloads.push_back(item_for(file, file.new_file));
        swaps.push_back({file.new_file, file.dest});
    }
    if (auto fetched = install::download_items(std::move(downloads), state.download_client, "update", host.progress,
                                               true, host.tuning);
        !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }

    auto swapped = swap_all(swaps);
    if (!swapped) return std::unexpected(failed(std::move(swapped.error().message)));

    const std::string marker = std::string(updated_variable) + "=" + update.version;
    auto started = host.start_new_program(std::span<const std::string>(&marker, 1));
    // A program that cannot start, or dies at once (a missing library, say, or a failed set-up), must not be left
    // for the next start either: the old one takes its place again and keeps running. The new one's start leaves
    // the old file alone while this process holds the folder's lock, so it is there to go back.
    std::expected<void, std::string> lasted =
        started ? outlives_grace(*started, host.grace) : std::unexpected(std::move(started.error()));
    if (!lasted) {
        if (auto undone = undo_swaps(*swapped); !undone) {
            // The page shows only that the update failed; this is the one place that says the new program stayed.
            std::fprintf(stderr, "the update could not be taken back: %s\n", undone.error().message.c_str());
            return std::unexpected(failed(lasted.error() + "; putting back failed: " + undone.error().message));
        }
        return std::unexpected(failed(std::move(lasted.error())));
    }
    remove_update_leftovers_at(*exe);  // the way back is no longer needed once the new program is durable
    busy.keep();
    host.end_this_process(std::move(**folder_lock));
    return {};
}

}  // namespace hml::update
