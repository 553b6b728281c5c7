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

bool NameBatches::batches(int fd, const std::filesystem::path& folder) {
    if (!batched_ || !support::sync_drive_reaches_drive(fd)) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    std::lock_guard lock(mutex_);
    if (drives_.contains(info.st_dev)) return true;
    auto watch = support::DriveWatch::begin(folder);
    if (!watch || watch->device() != info.st_dev) return false;
    drives_.emplace(info.st_dev, Drive{std::move(*watch), {}});
    return true;
}

bool NameBatches::watched(int fd) {
    struct stat info {};
    if (!batched_ || ::fstat(fd, &info) != 0) return false;
    std::lock_guard lock(mutex_);
    return drives_.contains(info.st_dev);
}

core::Result<void> NameBatches::add(PartLock part, std::filesystem::path target) {
    // A drive first watched after this file's data was written may have told another of its loss: its own sync
    // tells.
    if (!watched(part.fd())) {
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
    std::map<dev_t, const Waiting*> devices;
    for (const auto& waiting : batch) {
        struct stat info {};
        if (::fstat(waiting.part.fd(), &info) != 0) return std::unexpected(core::error_from_errno(errno));
        devices.emplace(info.st_dev, &waiting);
    }
    for (const auto& [device, waiting] : devices) {
        Drive* drive = nullptr;
        {
            std::lock_guard lock(mutex_);
            drive = &drives_.at(device);  // each file was handed over only once its drive was watched
            if (drive->named_in.empty()) drive->named_in = waiting->target.parent_path();
        }
        if (auto synced = drive->watch.sync(waiting->target); !synced) {
            // Which files the drive lost is not known, and their bytes still read back from the cache: none is kept.
            for (auto& each : batch) each.part.remove();
            return synced;
        }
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
    for (const auto& [device, drive] : drives_) {
        if (drive.named_in.empty()) continue;
        if (auto synced = drive.watch.sync(drive.named_in); !synced) return synced;
    }
    return {};
}

}  // namespace hml::install
