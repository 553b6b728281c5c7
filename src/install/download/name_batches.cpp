#include "install/download/name_batches.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "support/durable.hpp"

namespace hml::install {

namespace {

// After a failed sync, what the batch's files hold in the cache may never reach the drive, and no later sync says
// so again: none of them keeps a name that a later attempt or run would take by its digest.
template <class Batch>
core::Result<void> unnamed(Batch& batch, core::Error failure) {
    for (auto& waiting : batch) waiting.part.remove();
    return std::unexpected(std::move(failure));
}

}  // namespace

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
    bool drive_synced = false;
    {
        std::lock_guard lock(mutex_);
        named_in = named_in_;
        drive_synced = drive_synced_;
    }
    if (!drive_synced) {
        for (const auto& folder : named_in) {
            if (auto synced = support::sync_folder(folder); !synced) return synced;
        }
        return {};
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
        if (batch.size() >= few) drive_synced_ = true;
    }
    if (batch.size() < few) {
        for (auto& waiting : batch) {
            if (auto synced = waiting.part.sync_data(); !synced) return unnamed(batch, std::move(synced.error()));
            if (auto moved = waiting.part.rename_onto(waiting.target, false); !moved) return moved;
        }
        return {};
    }
    std::set<dev_t> synced;
    for (auto& waiting : batch) {
        struct stat info {};
        if (::fstat(waiting.part.fd(), &info) != 0) return std::unexpected(core::error_from_errno(errno));
        if (!synced.insert(info.st_dev).second) continue;
        if (auto done = support::sync_drive(waiting.part.fd(), waiting.target); !done) {
            return unnamed(batch, std::move(done.error()));
        }
        std::lock_guard lock(mutex_);
        folders_.emplace(info.st_dev, waiting.target.parent_path());
    }
    for (auto& waiting : batch) {
        if (auto moved = waiting.part.rename_onto(waiting.target, false); !moved) return moved;
    }
    return {};
}

}  // namespace hml::install
