#include "page/desktop_opener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "support/unique_fd.hpp"

extern char** environ;

namespace hml::page {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool ok = false;
    bool timed_out = false;
    std::string failure;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // the browser keeps none of our descriptors
        // Own process group, so a hung opener is killed with its helpers; clean signal state for the child.
        sigset_t none, reset;
        sigemptyset(&none);
        sigemptyset(&reset);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD}) sigaddset(&reset, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &reset);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Waits until the child ends or the deadline passes; true when it ended (status filled in, or -1 when
// something else reaped it and the status is lost).
bool wait_until(pid_t pid, Clock::time_point deadline, int& status) {
    support::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) {
            status = -1;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pidfd) {
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));  // readable when the child ends; EINTR just loops
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
}

Outcome run_one(const std::string& program, std::vector<std::string> args, std::chrono::milliseconds limit) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return {false, false, program + ": " + core::error_from_errno(rc).message};

    int status = 0;
    if (!wait_until(pid, Clock::now() + limit, status)) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {false, true, program + " did not exit within " + std::to_string(limit.count()) + " ms"};
    }
    if (status == -1) return {false, false, program + ": its exit status was lost"};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, false, {}};
    if (WIFSIGNALED(status))
        return {false, false, program + " was ended by signal " + std::to_string(WTERMSIG(status))};
    return {false, false, program + " exited with status " + std::to_string(WEXITSTATUS(status))};
}

bool text_mentions_wsl(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text.find("microsoft") != std::string::npos || text.find("wsl") != std::string::npos;
}

}  // namespace

std::vector<OpenerCandidate> opener_candidates(bool wsl) {
    std::vector<OpenerCandidate> list;
    if (wsl) list.push_back({"wslview", {}});
    list.push_back({"xdg-open", {}});
    list.push_back({"gio", {"open"}});
    list.push_back({"gnome-open", {}});
    list.push_back({"kde-open", {"--"}});
    return list;
}

bool running_under_wsl() {
    std::error_code ec;
    if (std::filesystem::exists("/proc/sys/fs/binfmt_misc/WSLInterop", ec)) return true;
    std::ifstream in("/proc/sys/kernel/osrelease");
    std::string release{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text_mentions_wsl(release);
}

core::Result<void> open_with_desktop(const std::string& target, const std::vector<OpenerCandidate>& candidates,
                                     std::chrono::milliseconds limit) {
    std::string last = "no opener program to try";
    for (const auto& candidate : candidates) {
        auto args = candidate.leading;
        args.push_back(target);
        Outcome outcome = run_one(candidate.program, std::move(args), limit);
        if (outcome.ok) return {};
        last = std::move(outcome.failure);
        if (outcome.timed_out) break;  // it may still be opening the folder; a second opener would open it twice
    }
    return std::unexpected(core::error_new_owned("io", std::move(last)));
}

}  // namespace hml::page
