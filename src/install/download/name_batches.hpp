// The finished partial files of one list, put under their names a batch at a time: one sync of the drive makes a
// whole batch's data durable before any of its names, where a sync per file would cost a journal commit each. On a
// drive where that sync is not known to reach the drive (FUSE, FAT, network drives), each file is synced instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/error.hpp"
#include "install/download/part_lock.hpp"

namespace hml::install {

class NameBatches {
  public:
    // Enough files to share each sync, few enough held open at once.
    static constexpr std::size_t batch_size = 256;
    // Below this, a sync of each file (and then of each folder) costs less than syncs of the whole drive, which also
    // wait for whatever else is being written to it.
    static constexpr std::size_t few = 32;

    NameBatches() = default;
    NameBatches(const NameBatches&) = delete;
    NameBatches& operator=(const NameBatches&) = delete;

    // Keeps the file, still held, until its batch is named; the call that fills a batch names it. Any thread.
    core::Result<void> add(PartLock part, std::filesystem::path target);
    // Names what is left, then syncs once more each drive that was synced whole, and each other folder that got a
    // name, so that the names themselves are durable.
    core::Result<void> finish();

  private:
    struct Waiting {
        PartLock part;
        std::filesystem::path target;
    };
    core::Result<void> name(std::vector<Waiting> batch);

    std::mutex mutex_;
    std::vector<Waiting> waiting_;
    std::map<dev_t, std::filesystem::path> folders_;  // one named folder on each drive, for the last sync
    std::set<std::filesystem::path> named_in_;        // every folder that got a name
};

}  // namespace hml::install
