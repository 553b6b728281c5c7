// A list of files: the checks, then the downloads, each a fixed number of slots refilled as one ends.
#include "install/download/engine.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "install/download/check.hpp"
#include "install/download/name_batches.hpp"
#include "install/download/progress.hpp"
#include "install/download/transfer.hpp"

namespace hml::install {

namespace {

// Runs job(i) for every i below `count` on up to `slots` threads, taking the next index as each job ends; each
// thread makes its own job with make_job(), so what the job holds stays with its thread. Returns once every
// started job has returned; `stop` keeps further jobs from starting.
template <class MakeJob>
void run_slots(std::size_t count, std::size_t slots, std::stop_source& stop, MakeJob make_job) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        auto job = make_job();
        for (std::size_t i; !stop.stop_requested() && (i = next.fetch_add(1)) < count;) job(i);
    };
    std::vector<std::jthread> threads;
    std::size_t wanted = std::min(count, std::max<std::size_t>(slots, 1));
    for (std::size_t t = 1; t < wanted; ++t) threads.emplace_back(worker);
    if (wanted > 0) worker();
}

// The first item for each target path; later ones naming the same file would race it to one partial file.
std::vector<DownloadItem> one_per_target(std::vector<DownloadItem> items) {
    std::set<std::filesystem::path> seen;
    std::vector<DownloadItem> kept;
    kept.reserve(items.size());
    for (auto& item : items) {
        if (seen.insert(item.path.lexically_normal()).second) kept.push_back(std::move(item));
    }
    return kept;
}

}  // namespace

std::vector<DownloadItem> collect_pending_items(std::vector<DownloadItem> items, bool repair,
                                                const DownloadTuning& tuning) {
    std::mutex mutex;
    std::vector<DownloadItem> pending;
    std::stop_source never;
    run_slots(items.size(), tuning.parallel, never, [&] {
        return [&](std::size_t i) {
            if (file_is_current(items[i], repair)) return;
            std::lock_guard lock(mutex);
            pending.push_back(std::move(items[i]));
        };
    });
    return pending;
}

core::Result<void> download_items(std::vector<DownloadItem> items, const support::HttpClient& client,
                                  std::string_view stage, const ProgressFn& progress, bool repair,
                                  const DownloadTuning& tuning) {
    if (repair) progress(Progress{"verify", 0, 0, ""});
    std::vector<DownloadItem> pending = collect_pending_items(one_per_target(std::move(items)), repair, tuning);
    if (pending.empty()) return {};

    std::uint64_t total = 0;
    for (const auto& item : pending) total += item.size.value_or(0);
    ProgressTracker tracker(progress, std::string(stage), total, tuning.clock ? tuning.clock : default_tuning().clock);
    ByteFn on_bytes = [&tracker](std::uint64_t bytes) { tracker.advance(bytes); };

    std::mutex mutex;
    std::optional<core::Error> first_failure;
    std::stop_source stop;
    NameBatches names(pending.size());
    NameBatches* batches = tuning.durable ? &names : nullptr;
    // Each slot keeps its connections from one file to the next.
    run_slots(pending.size(), tuning.parallel, stop, [&] {
        return [&, connections = Connections()](std::size_t i) mutable {
            auto done = download_file(connections, client, pending[i], on_bytes, tuning, stop.get_token(), batches);
            if (done || done.error().code == cancelled_code) return;
            std::lock_guard lock(mutex);
            if (!first_failure) {
                first_failure = std::move(done.error());
                stop.request_stop();  // the others stop where they are; their partial files stay
            }
        };
    });
    // The files that were whole get their names even when another failed; the names reach the drive before a record
    // or a marker written next can vouch for them.
    auto named = names.finish();
    if (first_failure) return std::unexpected(std::move(*first_failure));
    if (!named) return named;
    tracker.finish();
    return {};
}

}  // namespace hml::install
