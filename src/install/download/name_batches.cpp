#include "install/download/name_batches.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "support/drive_sync.hpp"
#include "support/durable.hpp"

namespace hml::install {

core::Result<void> NameBatches::add(PartLock part, std::filesystem::path target) {
    // Written out from now on, so that the batch's sync finds little left to do.
    support::start_writeback(part.fd(), 0, 0);
    std::vector<Waiting> full;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(part), std::move(target)});
        if (waiting_.size() < batch_size) return {};
        full.swap(waiting_);
    }
    return name(std::move(full));
}

core::Result<void> NameBatches::finish() {
    std::vector<Waiting> rest;
    std::map<dev_t, std::filesystem::path> folders;
    {
        std::lock_guard lock(mutex_);
        rest.swap(waiting_);
    }
    if (auto named = name(std::move(rest)); !named) return named;
    {
        std::lock_guard lock(mutex_);
        folders = folders_;
    }
    std::set<std::filesystem::path> named_in;
    {
        std::lock_guard lock(mutex_);
        named_in = named_in_;
    }
    for (const auto& folder : named_in) {
        // A folder on a drive synced whole below has its names reach the drive with that sync.
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && folders.contains(info.st_dev)) continue;
        if (auto synced = support::sync_folder(folder); !synced) return synced;
    }
    for (const auto& [device, folder] : folders) {
        if (auto synced = support::sync_drive(folder); !synced) return synced;
    }
    return {};
}

core::Result<void> NameBatches::name(std::vector<Waiting> batch) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& waiting : batch) named_in_.insert(waiting.target.parent_path());
    }
    // Where a sync of the drive may not reach it, only a sync of each file puts the data there before its name.
    const bool one_sync = batch.size() >= few && std::ranges::all_of(batch, [](const Waiting& waiting) {
                              return support::sync_drive_reaches_drive(waiting.part.fd());
                          });
    if (!one_sync) {
        for (auto& waiting : batch) {
            if (auto moved = waiting.part.rename_onto(waiting.target, true); !moved) return moved;
        }
        return {};
    }
    std::set<dev_t> synced;
    for (auto& waiting : batch) {
        struct stat info {};
        if (::fstat(waiting.part.fd(), &info) != 0) return std::unexpected(core::error_from_errno(errno));
        if (!synced.insert(info.st_dev).second) continue;
        if (auto done = support::sync_drive(waiting.part.fd(), waiting.target); !done) return done;
        std::lock_guard lock(mutex_);
        folders_.emplace(info.st_dev, waiting.target.parent_path());
    }
    for (auto& waiting : batch) {
        if (auto moved = waiting.part.rename_onto(waiting.target, false); !moved) return moved;
    }
    return {};
}

}  // namespace hml::install
