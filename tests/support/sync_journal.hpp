// What a power cut leaves depends on the order of syncs and name changes. While a `SyncJournal` lives, every fsync,
// fdatasync, syncfs, rename and unlink that succeeds in this test program (from our code and from the libraries alike)
// is recorded in order, with the file it touched. It works as drive_answers does: those C functions are defined in the
// test program, which the dynamic linker binds before the C library's; with no journal alive they only pass through.
// A journal can also play a failing drive: steps it is told to refuse fail without reaching the file system.
#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <vector>

namespace hml::test {

// A file by device and inode, whatever names it has; the empty one stands for no file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};
FileId file_id(const std::filesystem::path& path);  // of the name itself, not following a link

struct SyncStep {
    enum class Kind { data_sync, full_sync, drive_sync, rename, remove };
    Kind kind;
    std::filesystem::path path;  // the file synced (for a drive, the one synced through), renamed or removed
    std::filesystem::path to;    // a rename's new name
    FileId file;                 // what `path` named just before the step
};

class SyncJournal {
  public:
    SyncJournal();
    ~SyncJournal();
    SyncJournal(const SyncJournal&) = delete;
    SyncJournal& operator=(const SyncJournal&) = delete;

    std::vector<SyncStep> steps() const;
    // From now on every `kind` step on `path` fails with `error`: a sync of the file there now, a sync of its whole
    // drive through any descriptor, a rename or removal of that very name.
    void refuse(SyncStep::Kind kind, const std::filesystem::path& path, int error);
};

}  // namespace hml::test
