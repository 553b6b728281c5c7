/*
 * Defines the C link and mode functions for the whole test program. Each first asks one of the
 * answered helpers, which read process-wide state set by the living DriveAnswers; if the helper
 * declines, the call goes on to the C library's function with its arguments unchanged. The state
 * is global because a C function has no object to look it up in, and atomic because any thread may
 * make such a call.
 */
#include "support/drive_answers.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace hml::test {
namespace {

std::atomic<bool> drive_answering{false};
std::atomic<int> drive_link_errno{0};
std::atomic<int> drive_symlink_errno{0};
std::atomic<int> drive_mode_errno{0};
std::atomic<bool> drive_modes_ignored{false};

// The C library's own function of that name.
template <class Function>
Function* c_library_function(const char* name) {
    // RTLD_NEXT searches after this program in the link order. A default lookup would find the
    // definitions below and call them without end.
    void* found = ::dlsym(RTLD_NEXT, name);
    if (!found) std::abort();
    return reinterpret_cast<Function*>(found);
}

// A refusal with `error` while a drive answers and `error` is set; else none: ask the file system.
bool refused_with(const std::atomic<int>& error, int& rc) {
    // On false, rc is left unset, so callers may read it only after true.
    if (!drive_answering || error == 0) return false;
    errno = error;
    rc = -1;
    return true;
}

bool link_answered(int& rc) { return refused_with(drive_link_errno, rc); }

bool symlink_answered(int& rc) { return refused_with(drive_symlink_errno, rc); }

bool mode_answered(int& rc) {
    if (!drive_answering) return false;
    // A set errno wins over ignored modes: with ENOSYS and modes_ignored both given, chmod returns
    // -1 and ENOSYS.
    if (drive_mode_errno != 0) {
        errno = drive_mode_errno;
        rc = -1;
        return true;
    }
    // Success is given without looking at the path, so even a missing file gets 0.
    if (drive_modes_ignored) {
        rc = 0;
        return true;
    }
    return false;
}

}  // namespace

DriveAnswers::DriveAnswers(DriveRefusals refusals) {
    drive_link_errno = refusals.hard_link;
    drive_symlink_errno = refusals.symbolic_link;
    drive_mode_errno = refusals.mode_change;
    drive_modes_ignored = refusals.modes_ignored;
    // The flag goes up last, so a thread that sees it set also finds the answers stored above.
    // exchange returns the earlier value, which is true if another DriveAnswers is still alive.
    if (drive_answering.exchange(true)) std::abort();  // one drive at a time
}

// Lowering the flag is enough: the stored answers are not consulted without it, and the next
// constructor overwrites all four.
DriveAnswers::~DriveAnswers() { drive_answering = false; }

}  // namespace hml::test

extern "C" {

int link(const char* from, const char* to) noexcept {
    if (int rc; hml::test::link_answered(rc)) return rc;
    return hml::test::c_library_function<int(const char*, const char*)>("link")(from, to);
}

// Shares its refusal with link, so a caller gets the same answer whichever form it uses.
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) noexcept {
    if (int rc; hml::test::link_answered(rc)) return rc;
    return hml::test::c_library_function<int(int, const char*, int, const char*, int)>("linkat")(from_dir, from, to_dir,
                                                                                                 to, flags);
}

int symlink(const char* target, const char* path) noexcept {
    if (int rc; hml::test::symlink_answered(rc)) return rc;
    return hml::test::c_library_function<int(const char*, const char*)>("symlink")(target, path);
}

int symlinkat(const char* target, int dir, const char* path) noexcept {
    if (int rc; hml::test::symlink_answered(rc)) return rc;
    return hml::test::c_library_function<int(const char*, int, const char*)>("symlinkat")(target, dir, path);
}

int chmod(const char* path, mode_t mode) noexcept {
    if (int rc; hml::test::mode_answered(rc)) return rc;
    return hml::test::c_library_function<int(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) noexcept {
    if (int rc; hml::test::mode_answered(rc)) return rc;
    return hml::test::c_library_function<int(int, mode_t)>("fchmod")(fd, mode);
}

int fchmodat(int dir, const char* path, mode_t mode, int flags) noexcept {
    if (int rc; hml::test::mode_answered(rc)) return rc;
    return hml::test::c_library_function<int(int, const char*, mode_t, int)>("fchmodat")(dir, path, mode, flags);
}

}  // extern "C"
