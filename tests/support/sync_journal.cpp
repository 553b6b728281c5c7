/*
 * Puts its own fsync, fdatasync, syncfs, rename and unlink before the C library's and notes the
 * calls that succeed. Each wrapper first describes the step, while the name still leads to the old
 * file, and then passes it with the real call to recorded(), which refuses it or runs it and
 * writes it down. The open flag, the steps and the refusals are shared by the whole process, so
 * just one SyncJournal can live at a time.
 */
#include "support/sync_journal.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace hml::test {
namespace {

// Read by the wrappers without the mutex, from whichever thread makes the call, hence atomic.
std::atomic<bool> journal_open{false};
// Guards both journal and refusals.
std::mutex journal_mutex;
std::vector<SyncStep> journal;
// A rule set by refuse(). Name changes are matched by path, file syncs by file, and drive syncs by
// the device in file.
struct Refusal {
    SyncStep::Kind kind;
    std::filesystem::path path;
    FileId file;
    int error;
};
std::vector<Refusal> refusals;

template <class Function>
Function* libc_call(const char* name) {
    // RTLD_NEXT finds the definition that comes after this program's own; calling the function by
    // its plain name would land in the wrapper again.
    void* found = ::dlsym(RTLD_NEXT, name);
    if (!found) std::abort();
    return reinterpret_cast<Function*>(found);
}

std::filesystem::path fd_path(int fd) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::filesystem::path() : path;
}

FileId fd_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

void record(SyncStep step) {
    std::lock_guard lock(journal_mutex);
    journal.push_back(std::move(step));
}

int refusal_of(const SyncStep& step) {
    std::lock_guard lock(journal_mutex);
    for (const Refusal& r : refusals) {
        if (r.kind != step.kind) continue;
        bool names = step.kind == SyncStep::Kind::rename || step.kind == SyncStep::Kind::remove;
        bool drive = step.kind == SyncStep::Kind::drive_sync;
        // Names are compared as spelled: a refusal for "d/a" does not stop a rename of "d/./a". A
        // sync is matched by device and inode, so it is refused under whatever name the file was
        // opened. The first rule that fits gives the error.
        if (names ? r.path == step.path : drive ? r.file.device == step.file.device : r.file == step.file) {
            return r.error;
        }
    }
    return 0;
}

// Runs `call`, keeping errno as it left it, and records `step` when it succeeded while the journal is open; a step
// the journal refuses fails instead.
template <class Call>
int recorded(SyncStep step, Call call) {
    if (journal_open) {
        if (int error = refusal_of(step); error != 0) {
            errno = error;
            return -1;
        }
    }
    int rc = call();
    if (rc == 0 && journal_open) {
        // Taking the lock and growing the vector may change errno, which the caller should find as
        // the real call left it.
        int saved = errno;
        record(std::move(step));
        errno = saved;
    }
    return rc;
}

SyncStep sync_step(SyncStep::Kind kind, int fd) {
    // With no journal open the step is not going to be written down, so the lookups in /proc and
    // the file system are spared.
    if (!journal_open) return {kind, {}, {}, {}};
    return {kind, fd_path(fd), {}, fd_file(fd)};
}

SyncStep name_step(SyncStep::Kind kind, const char* path, const char* to) {
    if (!journal_open) return {kind, {}, {}, {}};
    // The file is looked up here, before the call, because after a rename or unlink the old name
    // no longer leads to it.
    return {kind, path, to ? std::filesystem::path(to) : std::filesystem::path(), file_id(path)};
}

}  // namespace

FileId file_id(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

SyncJournal::SyncJournal() {
    std::lock_guard lock(journal_mutex);
    journal.clear();
    refusals.clear();
    // exchange returns the earlier value, so a second journal made while one lives ends the
    // program. The lists are emptied before the flag opens, so no step of an earlier journal shows
    // up in this one.
    if (journal_open.exchange(true)) std::abort();  // one at a time
}

SyncJournal::~SyncJournal() { journal_open = false; }

std::vector<SyncStep> SyncJournal::steps() const {
    std::lock_guard lock(journal_mutex);
    return journal;
}

void SyncJournal::refuse(SyncStep::Kind kind, const std::filesystem::path& path, int error) {
    // The file is fixed now: if another file later takes over this path, its syncs are not
    // refused, while a refused rename or removal still goes by the name.
    FileId file = file_id(path);
    std::lock_guard lock(journal_mutex);
    refusals.push_back({kind, path, file, error});
}

}  // namespace hml::test

extern "C" {

int fsync(int fd) {
    using hml::test::SyncStep;
    return hml::test::recorded(hml::test::sync_step(SyncStep::Kind::full_sync, fd),
                               [&] { return hml::test::libc_call<int(int)>("fsync")(fd); });
}

int fdatasync(int fd) {
    using hml::test::SyncStep;
    return hml::test::recorded(hml::test::sync_step(SyncStep::Kind::data_sync, fd),
                               [&] { return hml::test::libc_call<int(int)>("fdatasync")(fd); });
}

// noexcept here and below agrees with the C library's own declarations; fsync and fdatasync are
// declared without it.
int syncfs(int fd) noexcept {
    using hml::test::SyncStep;
    return hml::test::recorded(hml::test::sync_step(SyncStep::Kind::drive_sync, fd),
                               [&] { return hml::test::libc_call<int(int)>("syncfs")(fd); });
}

int rename(const char* from, const char* to) noexcept {
    using hml::test::SyncStep;
    return hml::test::recorded(hml::test::name_step(SyncStep::Kind::rename, from, to),
                               [&] { return hml::test::libc_call<int(const char*, const char*)>("rename")(from, to); });
}

int unlink(const char* path) noexcept {
    using hml::test::SyncStep;
    return hml::test::recorded(hml::test::name_step(SyncStep::Kind::remove, path, nullptr),
                               [&] { return hml::test::libc_call<int(const char*)>("unlink")(path); });
}

}  // extern "C"
