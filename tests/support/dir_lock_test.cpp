/*
 * Exercises try_lock_dir from three sides: a second owner in this process, a forked child, and a
 * path that is a regular file. Its result has two layers: an error when locking failed, and an
 * empty inner value when someone else holds the lock.
 */
#include "support/dir_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace hml::support {
namespace {

// What another process finds when it asks for the lock: 0 taken, 1 held elsewhere, 2 failed.
int lock_seen_from_another_process(const std::filesystem::path& dir) {
    // The child leaves through _exit, which runs no destructors, so the parent's TempDir and lock
    // are not torn down twice.
    pid_t pid = ::fork();
    if (pid == 0) {
        auto lock = try_lock_dir(dir);
        ::_exit(!lock ? 2 : *lock ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches none of the three answers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DirLock, OneHolderAtATimeAcrossProcessesUntilItLetsGo) {
    test::TempDir root;
    auto dir = root.path() / "data" / "new";
    auto first = try_lock_dir(dir);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(*first);
    EXPECT_TRUE(std::filesystem::is_directory(dir));

    EXPECT_EQ(lock_seen_from_another_process(dir), 1);
    auto second = try_lock_dir(dir);  // another owner in this process is refused too
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);

    (*first)->release();
    EXPECT_EQ(lock_seen_from_another_process(dir), 0);
    // The child that took the lock has been waited for by now, so it no longer holds it.
    auto again = try_lock_dir(dir);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again);
}

TEST(DirLock, APathThatIsAFileIsAnError) {
    test::TempDir root;
    auto file = root.path() / "file";
    { std::ofstream(file) << "x"; }
    auto lock = try_lock_dir(file);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, "io");
}

}  // namespace
}  // namespace hml::support
