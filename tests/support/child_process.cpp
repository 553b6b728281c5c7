/*
 * Starts child processes with posix_spawn, collects their output on a reader thread and waits for
 * them with time limits. start() builds the pipes, environment and argument arrays, then hands the
 * pipes' read ends to the reader; waiting, signalling and stopping all go through State::reap(),
 * which records the exit status once. The output is complete only after the reader is joined, and
 * that needs every holder of the pipes' write ends to have closed them, including processes the
 * child started. The remaining functions poll a condition, search /proc for leftover processes, or
 * run one program to its end.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace hml::test {

// Lives on the heap so that the reader thread's pointer to it stays valid when a ChildProcess is
// moved. The mutex guards `out` and `err`, the only data the reader shares with the callers.
struct ChildProcess::State {
    pid_t pid = -1;
    int pidfd = -1;
    std::optional<int> status;
    mutable std::mutex mutex;
    std::string out, err;
    std::thread reader;

    // The child is killed before the join because a living child would keep its pipes open and the
    // reader waiting. The reader must have ended before the members it writes to are destroyed.
    ~State() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            reap(true);
        }
        if (reader.joinable()) reader.join();
        if (pidfd >= 0) ::close(pidfd);
    }

    // A known status is returned without another waitpid(), since a child can be collected only
    // once and its pid may then be reused. An exit with 3 is stored as 3, an end by SIGKILL (9) as
    // 128 + 9 = 137.
    bool reap(bool block) {
        if (status) return true;
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
        if (r != pid) return false;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }
};

namespace {

// Drains both pipes until the child closes them, so it never blocks on a full pipe.
void read_pipes(ChildProcess::State* state, int out_fd, int err_fd) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe's entry is set to -1, which poll() ignores, so the loop goes on with
            // the other pipe alone. A hang-up also counts as an event here: read() then returns
            // the remaining data and finally 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard lock(state->mutex);
                (i == 0 ? state->out : state->err).append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

std::vector<std::string> child_environment(const ChildOptions& options) {
    std::map<std::string, std::string> env;
    if (!options.clear_env) {
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            // Splits at the first '=' only, so "A=b=c" gives the name A and the value "b=c". The
            // map holds one value per name, which lets the options replace or erase inherited
            // ones.
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [name, value] : options.env) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const ChildOptions& options) {
    if (options.argv.empty()) return std::unexpected("no program given");
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the original pipe ends out of the spawned program; the copies made by dup2
    // below do not inherit the flag and stay open there.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::unexpected(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    // These arrays hold pointers into options.argv and env_strings, so both must outlive the
    // posix_spawn() call; each array ends with a null pointer.
    std::vector<char*> argv;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = child_environment(options);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    auto state = std::make_unique<State>();
    int rc = posix_spawn(&state->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The write ends are closed in this process next, whether or not the spawn worked: while one
    // stayed open here, the reader would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        // Keeps the destructor from signalling or waiting for a process that was never started.
        state->pid = -1;
        return std::unexpected(options.argv[0] + ": " + std::strerror(rc));
    }
    // When this fails the value is -1, and wait_for() falls back to polling reap() every 20 ms.
    state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, state->pid, 0));
    state->reader = std::thread(read_pipes, state.get(), out_pipe[0], err_pipe[0]);
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

pid_t ChildProcess::pid() const { return state_->pid; }

bool ChildProcess::running() { return !state_->reap(false); }

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (state_->reap(false)) {
        // A child that ended before the wait may still have output in the pipes.
    } else if (state_->pidfd >= 0) {
        // A pidfd becomes readable when its process ends, so this wakes at once instead of
        // checking at intervals.
        pollfd fd{state_->pidfd, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // A negative time-out would make poll() wait without limit. With 0 left it looks once
            // more and the loop ends.
            if (left.count() < 0) left = std::chrono::milliseconds(0);
            int r = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (r > 0 || left.count() == 0) break;
            if (r < 0 && errno != EINTR) break;
        }
        if (!state_->reap(false)) return std::nullopt;
    } else if (!wait_until([&] { return state_->reap(false); }, timeout, std::chrono::milliseconds(20))) {
        return std::nullopt;
    }
    if (state_->reader.joinable()) state_->reader.join();  // the output is complete now
    return state_->status;
}

void ChildProcess::send_signal(int sig) {
    // Reaping first means that a child which has already ended, and whose pid may belong to
    // another process, gets no signal.
    if (!state_->reap(false)) ::kill(state_->pid, sig);
}

// A child that had already ended keeps its own status; one that ignores SIGTERM is killed after
// `grace` and normally yields 137.
int ChildProcess::stop(std::chrono::milliseconds grace) {
    send_signal(SIGTERM);
    if (auto status = wait_for(grace)) return *status;
    send_signal(SIGKILL);
    state_->reap(true);
    if (state_->reader.joinable()) state_->reader.join();
    return *state_->status;
}

std::string ChildProcess::stdout_text() const {
    std::lock_guard lock(state_->mutex);
    return state_->out;
}

std::string ChildProcess::stderr_text() const {
    std::lock_guard lock(state_->mutex);
    return state_->err;
}

// `done` is asked at least once, even with a zero time-out, and once more after the last sleep.
// With a time-out of 100 ms and a step of 250 ms it is asked at about 0 and 250 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

namespace {

// The processes whose /proc folder `matches`; one that ended meanwhile, or is not ours to look at, matches nothing.
template <class Match>
std::vector<pid_t> processes_where(Match matches) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<pid_t> out;
    for (const auto& dir : fs::directory_iterator("/proc", ec)) {
        const std::string name = dir.path().filename().string();
        // Process folders are the ones named by digits alone; others, such as "self", are passed
        // over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (matches(dir.path())) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

}  // namespace

std::vector<pid_t> processes_working_in(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The cwd links in /proc hold resolved paths, so the folder is resolved too before they are
    // compared.
    const fs::path root = fs::weakly_canonical(folder, ec);
    return processes_where([&](const fs::path& proc) {
        std::error_code read;
        fs::path cwd = fs::read_symlink(proc / "cwd", read);
        if (read) return false;
        // Compares whole path components: for /tmp/a, a process in /tmp/a/b matches and one in
        // /tmp/ab does not.
        auto [end, _] = std::mismatch(root.begin(), root.end(), cwd.begin(), cwd.end());
        return end == root.end();
    });
}

std::vector<pid_t> processes_with_environment(const std::string& entry) {
    return processes_where([&](const std::filesystem::path& proc) {
        // The entries in environ are separated by null bytes and must match in full; a file that
        // cannot be opened yields no items and so no match.
        std::ifstream in(proc / "environ", std::ios::binary);
        for (std::string item; std::getline(in, item, '\0');) {
            if (item == entry) return true;
        }
        return false;
    });
}

std::expected<std::string, std::string> run_capture(const std::vector<std::string>& argv,
                                                    std::chrono::milliseconds timeout) {
    auto child = ChildProcess::start({argv, {}, false, {}});
    if (!child) return std::unexpected(child.error());
    auto status = child->wait_for(timeout);
    // On a time-out the child is still running; leaving this function destroys it, which kills and
    // reaps it.
    if (!status) return std::unexpected(argv[0] + " did not end in time");
    if (*status != 0)
        return std::unexpected(argv[0] + " ended with status " + std::to_string(*status) + ": " + child->stderr_text());
    return child->stdout_text();
}

std::expected<void, std::string> take_screenshot(const std::filesystem::path& png) {
    auto done = run_capture({"/usr/bin/import", "-window", "root", png.string()});
    if (!done) return std::unexpected(done.error());
    return {};
}

}  // namespace hml::test
