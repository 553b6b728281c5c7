#include "install/download/name_batches.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "support/drive_sync.hpp"
#include "support/durable.hpp"

namespace hml::install {

NameBatches::NameBatches(std::size_t files) : batched_(files >= few) {}

NameBatches::~NameBatches() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
}

bool NameBatches::batches(int fd) const { return batched_ && support::sync_drive_reaches_drive(fd); }

core::Result<void> NameBatches::add(PartLock part, std::filesystem::path target) {
    if (!batches(part.fd())) {
        if (auto moved = part.rename_onto(target, true); !moved) return moved;
        std::lock_guard lock(mutex_);
        named_in_.insert(target.parent_path());
        return {};
    }
    part.stop_writing();
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return waiting_.size() < most_held || failure_; });
    if (failure_) {
        // The failed sync of the drive may have lost this file's bytes too, which still read back from the cache.
        part.remove();
        return std::unexpected(*failure_);
    }
    waiting_.push_back({std::move(part), std::move(target)});
    if (!namer_.joinable()) namer_ = std::jthread([this] { run(); });
    if (waiting_.size() >= few) wake_.notify_one();
    return {};
}

void NameBatches::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return waiting_.size() >= few || finishing_ || failure_; });
        if (failure_) {
            for (auto& waiting : waiting_) waiting.part.remove();
            waiting_.clear();
            room_.notify_all();
            return;  // later files are refused by add()
        }
        if (waiting_.empty()) return;
        std::vector<Waiting> batch;
        batch.swap(waiting_);
        room_.notify_all();
        lock.unlock();
        auto named = name(batch);
        batch.clear();
        lock.lock();
        if (!named && !failure_) {
            failure_ = std::move(named.error());
            room_.notify_all();
        }
    }
}

core::Result<void> NameBatches::name(std::vector<Waiting>& batch) {
    std::map<dev_t, const Waiting*> drives;
    for (const auto& waiting : batch) {
        struct stat info {};
        if (::fstat(waiting.part.fd(), &info) != 0) return std::unexpected(core::error_from_errno(errno));
        drives.emplace(info.st_dev, &waiting);
    }
    for (const auto& [device, waiting] : drives) {
        if (auto synced = support::sync_drive(waiting->part.fd(), waiting->target); !synced) {
            // Which files the drive lost is not known, and their bytes still read back from the cache: none is kept.
            for (auto& each : batch) each.part.remove();
            return synced;
        }
        std::lock_guard lock(mutex_);
        drives_.emplace(device, waiting->target.parent_path());
    }
    for (auto& waiting : batch) {
        if (auto moved = waiting.part.rename_onto(waiting.target, false); !moved) return moved;
    }
    return {};
}

core::Result<void> NameBatches::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    if (namer_.joinable()) namer_.join();
    if (failure_) return std::unexpected(*failure_);
    // The names: each folder of the files synced on their own, then each drive a batch went to.
    for (const auto& folder : named_in_) {
        if (auto synced = support::sync_folder(folder); !synced) return synced;
    }
    for (const auto& [device, folder] : drives_) {
        if (auto synced = support::sync_drive(folder); !synced) return synced;
    }
    return {};
}

}  // namespace hml::install
