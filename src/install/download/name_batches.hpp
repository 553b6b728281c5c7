// The finished partial files of one list, put under their names once their data is on the drive. A long list is
// named in batches by a thread of its own while the downloads go on: one sync of the drive makes a whole batch
// durable, and the drive writes the batch out in its own order. A short list, or a file on a drive that such a sync
// does not reach, is synced file by file as each ends. The names themselves reach the drive when the list is done.
// Each drive is watched from before the first of the list's data was written to it, so that its batches' syncs report
// the loss of that data even when another program's sync heard of it first.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "install/download/part_lock.hpp"
#include "support/drive_watch.hpp"

namespace hml::install {

class NameBatches {
  public:
    // Below this many files, a sync of each file (and then of each folder) costs less than syncs of the whole
    // drive, which also wait for whatever else is being written to it. Also the least a batch waits for.
    static constexpr std::size_t few = 32;
    // Files held open, waiting for their batch, at most: a download that would add one more waits. Far below the
    // 1024 descriptors a process is given by default, with the batch being synced as many again.
    static constexpr std::size_t most_held = 256;

    // `files`: how many the list may hand over.
    explicit NameBatches(std::size_t files);
    NameBatches(const NameBatches&) = delete;
    NameBatches& operator=(const NameBatches&) = delete;
    ~NameBatches();

    // Whether the file open at `fd` in `folder` will wait for a batch, whose sync of the drive writes it out; else
    // it is synced on its own as soon as it is whole: a short list, a drive that a sync of the whole does not reach,
    // or one that cannot be watched. Called before any data of the file is written: from then on its drive is
    // watched. Any thread.
    bool batches(int fd, const std::filesystem::path& folder);
    // Hands over a checked partial file, still held, to be put under `target`. Short lists, and drives not watched
    // since before their data was written: synced and named at once. Else kept for the next batch, waiting for room
    // when most_held are kept already. Fails once a batch failed. Any thread.
    core::Result<void> add(PartLock part, std::filesystem::path target);
    // Names what is left, then syncs each drive (or, for a short list, each folder) once more so that the names
    // themselves are durable. The first failure of any batch is returned.
    core::Result<void> finish();

  private:
    struct Waiting {
        PartLock part;
        std::filesystem::path target;
    };
    struct Drive {
        support::DriveWatch watch;
        std::filesystem::path named_in;  // set once a batch was named on it: its names are synced at the end
    };
    // Whether the drive that holds the open file is watched, and so takes it into a batch.
    bool watched(int fd);
    void run();
    core::Result<void> name(std::vector<Waiting>& batch);

    const bool batched_;
    std::mutex mutex_;
    std::condition_variable wake_;  // the namer: a batch is ready, or the list is done
    std::condition_variable room_;  // the downloads: a batch was taken
    std::vector<Waiting> waiting_;
    bool finishing_ = false;
    std::optional<core::Error> failure_;
    std::map<dev_t, Drive> drives_;             // each watched drive; an entry stays until the end
    std::set<std::filesystem::path> named_in_;  // the folders of the files synced on their own
    std::jthread namer_;
};

}  // namespace hml::install
