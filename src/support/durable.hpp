// Making what was written survive a power cut: a file's data, a folder's entries, a whole tree or drive. Each step
// can be watched through a trace, so a test can read the order in which an install wrote, synced, renamed and marked.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "support/error.hpp"

namespace hml::support {

// Asks the drive to start writing out `length` bytes from `offset` without waiting, so that a later sync_data
// finds little left to do. Never fails: it only spreads the work.
void start_writeback(int fd, off_t offset, off_t length);

// The file's data (and the size that reaches it) on the drive.
Result<void> sync_data(int fd, const std::filesystem::path& traced_as);

// The file whole on the drive: its data and its mode too, since a program whose execute bits are lost cannot run.
Result<void> sync_file(const std::filesystem::path& file);

// The folder's entries (a rename or a new name in it) on the drive. A drive that has no such sync (some FUSE
// drives) counts as done.
Result<void> sync_folder(const std::filesystem::path& dir);

// Everything written to the drive that holds the open file by any program: one sync for many files, their data and
// their names alike. Only some drives take it to the drive itself (see drive_sync.hpp), and it reports a failed
// write only when `fd` was opened before it, or nobody was told yet (see drive_watch.hpp).
Result<void> sync_drive(int fd, const std::filesystem::path& traced_as);

// Every file and folder under `root`, and `root` itself, on the drive: files first, then their folders. All of
// them, whatever their times: a time says nothing of whether a file reached the drive. It stops at the first sync
// that fails and names that file or folder in `unsynced` when given (left empty when the walk itself failed).
Result<void> sync_tree(const std::filesystem::path& root, std::filesystem::path* unsynced = nullptr);

// What a trace hears. `to` is set for a rename only.
enum class DiskStep { write, sync_data, rename, sync_folder, sync_drive, mark };
struct DiskEvent {
    DiskStep step;
    std::filesystem::path path;
    std::filesystem::path to;
};
using DiskTrace = std::function<void(const DiskEvent&)>;

// Hands each later step to `trace` (which must be thread-safe) until it is set back to null. Tests only: the
// program never sets one.
void set_disk_trace(const DiskTrace* trace);
void trace_disk(DiskStep step, const std::filesystem::path& path, const std::filesystem::path& to = {});

}  // namespace hml::support
