/*
 * Turns the stream of disk events into a list of ordering faults. Each event reaches hear, which
 * updates the sets of synced files, rewritten files and pending names under the mutex; renames and
 * marks then test those sets through check_on_the_drive. The public readers copy their answer out
 * under the same mutex, so they may be called while other threads still write.
 */
#include "support/disk_trace.hpp"

#include <sys/stat.h>

namespace hml::test {

namespace fs = std::filesystem;

namespace {

bool left_aside(const fs::path& path) {
    auto name = path.filename().string();
    return name.ends_with(".part") || name.ends_with(".tmp");
}

}  // namespace

// trace_ is declared last, so the mutex and sets that hear uses exist before it. It is registered
// by address, which ties the recorder to one place in memory.
DiskTraceRecorder::DiskTraceRecorder(std::vector<fs::path> watched)
    : watched_(std::move(watched)), trace_([this](const support::DiskEvent& event) { hear(event); }) {
    support::set_disk_trace(&trace_);
}

// Unregisters before the members go. It leaves no trace set, so recorders do not nest.
DiskTraceRecorder::~DiskTraceRecorder() { support::set_disk_trace(nullptr); }

std::vector<std::string> DiskTraceRecorder::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::vector<std::string> DiskTraceRecorder::names_not_on_the_drive() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& name : pending_names_) names.push_back(name.string());
    return names;
}

std::size_t DiskTraceRecorder::count(support::DiskStep step) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(step)];
}

// Every regular file at or under `root` must be on the drive.
void DiskTraceRecorder::check_on_the_drive(const fs::path& root, const std::string& why) {
    // Runs with mutex_ already held by hear; locking again here would deadlock. lstat keeps
    // symbolic links from counting as the files they point to.
    auto check = [&](const fs::path& file) {
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || left_aside(file)) return;
        FileId id{info.st_dev, info.st_ino};
        // Both sets matter: a file synced and then written again is in synced_ and in
        // written_since_, and is a fault. So is a file whose sync was never heard of.
        if (!synced_.contains(id) || written_since_.contains(id)) {
            faults_.push_back(why + ": " + file.string() + " is not on the drive");
        }
    };
    std::error_code ec;
    // The root may itself be a file, as a rename target often is. The iterator then fails with an
    // error and the loop ends at once.
    check(root);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        check(it->path());
    }
}

void DiskTraceRecorder::hear(const support::DiskEvent& event) {
    using support::DiskStep;
    std::lock_guard lock(mutex_);
    // counts_ has six slots indexed by the step's value, so a further DiskStep needs a larger
    // vector.
    ++counts_[static_cast<std::size_t>(event.step)];
    struct stat info {};
    bool found = ::lstat(event.path.c_str(), &info) == 0;
    FileId id{info.st_dev, info.st_ino};
    switch (event.step) {
        case DiskStep::write:
            if (found) written_since_.insert(id);
            break;
        case DiskStep::sync_data:
            if (found) {
                synced_.insert(id);
                written_since_.erase(id);
            }
            break;
        case DiskStep::rename:
            check_on_the_drive(event.to, "renamed onto " + event.to.string());
            pending_names_.insert(event.to);
            break;
        case DiskStep::sync_folder:
            // Paths are compared as written: syncing "/a/b" settles "/a/b/c", but "/a/b/" would
            // not.
            std::erase_if(pending_names_, [&](const fs::path& name) { return name.parent_path() == event.path; });
            break;
        case DiskStep::sync_drive:  // the tests' files all lie on one drive
            synced_.insert(written_since_.begin(), written_since_.end());
            written_since_.clear();
            pending_names_.clear();
            break;
        // Pending names stay in the set, so each later mark reports them again until a sync
        // settles them.
        case DiskStep::mark:
            for (const auto& root : watched_) check_on_the_drive(root, "marked " + event.path.string());
            for (const auto& name : pending_names_) {
                faults_.push_back("marked " + event.path.string() + ": the name " + name.string() +
                                  " is not on the drive");
            }
            break;
    }
}

}  // namespace hml::test
