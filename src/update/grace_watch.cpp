/*
 * Watches a child process by alternating a non-blocking waitpid with a bounded wait until the
 * child has ended or the deadline passes. The waitpid result decides; the wait between merely
 * saves spinning.
 */
#include "update/grace_watch.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/unique_fd.hpp"

namespace hml::update {
namespace {

using Clock = std::chrono::steady_clock;

std::string describe(int status) {
    if (WIFEXITED(status)) return "the new program exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "the new program was ended by signal " + std::to_string(WTERMSIG(status));
    return "the new program ended at once";
}

// 1 reaped (status set), 0 still running, -1 gone without a status (reaped elsewhere).
int try_reap(pid_t pid, int& status) {
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return 1;
    // With WNOHANG, 0 means the child exists but has not ended.
    return r == 0 ? 0 : -1;
}

}  // namespace

std::expected<void, std::string> outlives_grace(pid_t pid, std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    // A pidfd turns readable when the child ends, even one that already has; without one, look every 10 ms.
    support::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        int status = 0;
        // Looked at before the deadline, so even a grace of zero catches a child that has already
        // ended.
        int reaped = try_reap(pid, status);
        if (reaped > 0) return std::unexpected(describe(status));
        if (reaped < 0) return std::unexpected("the new program ended at once");
        // Rounded up, as 0.4 ms cut to 0 would end the watch early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        if (pidfd) {
            // The result of poll is not needed: after an end, a timeout or a signal the loop looks
            // again.
            pollfd p{pidfd.get(), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

}  // namespace hml::update
