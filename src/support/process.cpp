/*
 * Starts programs with posix_spawn, waits for their end and reads their pipes, handing system
 * failures back as std::error_code. spawn turns the options into file actions and attributes,
 * launches, and moves the pid, a pidfd and our pipe ends into a Child. From then on status_,
 * filled by try_reap, is the record that the child has been reaped: once it is set, the Child
 * neither waits on nor signals that pid again. Waits that carry a deadline go through poll_until,
 * here and in the pipe readers, so interruptions and time-outs behave alike.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace hml::support {

namespace {

// Reads errno, so it must be called straight after the failing call, before another one can
// overwrite it.
std::error_code last_error() { return {errno, std::system_category()}; }

// Milliseconds left for poll(): -1 without a deadline, 0 once it has passed.
int poll_timeout(const Deadline& deadline) {
    if (!deadline) return -1;
    // Rounding up turns 0.3 ms left into 1, where rounding down would give 0 and make poll_until
    // spin until the deadline. The clamp keeps a passed deadline at 0, since poll takes a negative
    // number as no limit.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// poll() that survives signals and stretches over the whole deadline; 0 when it passed.
int poll_until(pollfd* fds, nfds_t count, const Deadline& deadline) {
    for (;;) {
        int ready = ::poll(fds, count, poll_timeout(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // One poll covers at most 1,000,000 ms, so a deadline an hour away takes four rounds:
        // three full ones and one of 600 seconds.
        if (ready == 0 && deadline && SteadyClock::now() < *deadline) continue;
        return ready;
    }
}

// An exit with code 3 gives {3, 0}; a death by SIGKILL gives {none, 9}.
ExitStatus decode(int raw) {
    if (WIFEXITED(raw)) return {WEXITSTATUS(raw), 0};
    return {std::nullopt, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

// Owns what posix_spawn needs, so every exit path releases it.
struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnPlan() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;
};

// Plans one standard stream; a pipe's two ends are created here (both close-on-exec; dup2 clears it
// on the child's copy).
std::error_code plan_stream(SpawnPlan& plan, const Stream& stream, int target, bool for_reading, UniqueFd& ours,
                            UniqueFd& theirs) {
    switch (stream.kind) {
        case Stream::Kind::inherit:
            return {};
        case Stream::Kind::pipe:
            // for_reading is the child's side: true for stdin, which gets no pipe and falls
            // through to /dev/null.
            if (!for_reading) {
                int ends[2];
                if (::pipe2(ends, O_CLOEXEC) != 0) return last_error();
                ours = UniqueFd(ends[0]);
                theirs = UniqueFd(ends[1]);
                // This only records the descriptor number; the dup2 runs in the child during
                // posix_spawn, so the caller must keep theirs open until then.
                return std::error_code(posix_spawn_file_actions_adddup2(&plan.actions, theirs.get(), target),
                                       std::system_category());
            }
            [[fallthrough]];
        case Stream::Kind::null:
            return std::error_code(posix_spawn_file_actions_addopen(&plan.actions, target, "/dev/null",
                                                                    for_reading ? O_RDONLY : O_WRONLY, 0),
                                   std::system_category());
        case Stream::Kind::fd:
            return std::error_code(posix_spawn_file_actions_adddup2(&plan.actions, stream.fd, target),
                                   std::system_category());
    }
    return {};
}

// The result borrows the strings' memory, so texts must stay alive and unchanged while it is used.
// The closing null is how exec finds the end of the list.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

// The "=" test keeps PATH from matching PATHEXT=x, while "PATH=" still matches, with an empty
// value.
bool entry_named(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

std::expected<Child, std::error_code> spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    SpawnPlan plan;
    UniqueFd out_ours, out_theirs, err_ours, err_theirs, unused_ours, unused_theirs;
    // The braced list is evaluated from left to right and in full before the first error is looked
    // at. The child performs the actions in that same order, so giving descriptor 1 for stderr
    // means the stdout already redirected.
    for (auto error : {plan_stream(plan, options.in, STDIN_FILENO, true, unused_ours, unused_theirs),
                       plan_stream(plan, options.out, STDOUT_FILENO, false, out_ours, out_theirs),
                       plan_stream(plan, options.err, STDERR_FILENO, false, err_ours, err_theirs)}) {
        if (error) return std::unexpected(error);
    }
    // Only the three standard streams reach the child: descriptors opened without close-on-exec (libcurl's
    // sockets, for one) must not outlive the launcher in a game that keeps running.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3))
        return std::unexpected(std::error_code(rc, std::system_category()));
    // The child changes folder before the exec, so a relative program path such as ./tool is
    // resolved from cwd, not from this process's folder.
    if (!options.cwd.empty()) {
        if (int rc = posix_spawn_file_actions_addchdir_np(&plan.actions, options.cwd.c_str()))
            return std::unexpected(std::error_code(rc, std::system_category()));
    }
    // The child starts with no blocked signals and the usual dispositions, whatever this process set up
    // (an ignored SIGPIPE, for one, would otherwise be inherited across exec).
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    if (options.reset_all_signals) {
        sigfillset(&defaults);
    } else {
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&plan.attr, &empty);
    posix_spawnattr_setsigdefault(&plan.attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A session leader already leads its own group and setpgid on it fails, so the two flags are
    // never combined.
    if (options.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.new_process_group) {
        posix_spawnattr_setpgroup(&plan.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&plan.attr, flags);

    auto argv = pointers(options.argv);
    std::vector<char*> envp = options.env ? pointers(*options.env) : std::vector<char*>{};
    // An empty list still holds its closing null and gives the child an empty environment; only an
    // absent one passes on ours.
    char** env = options.env ? envp.data() : environ;
    const std::string& program = options.program.empty() ? options.argv[0] : options.program;
    const bool bare = program.find('/') == std::string::npos;

    Child child;
    int rc = bare ? posix_spawnp(&child.pid_, program.c_str(), &plan.actions, &plan.attr, argv.data(), env)
                  : posix_spawn(&child.pid_, program.c_str(), &plan.actions, &plan.attr, argv.data(), env);
    // The spawn functions return the error instead of setting errno, and leave the pid
    // unspecified. It is reset because kill_on_drop_ is still true here, and the Child's
    // destructor would otherwise send SIGKILL to whatever that number names.
    if (rc != 0) {
        child.pid_ = -1;
        return std::unexpected(std::error_code(rc, std::system_category()));
    }
    child.kill_on_drop_ = options.kill_on_drop;
    // Without a pidfd (old kernels) waiting falls back to polling and signals go by pid.
    child.pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0)));
    if (child.pidfd_) ::fcntl(child.pidfd_.get(), F_SETFD, FD_CLOEXEC);
    // Only our ends move out. The child's ends close here on return, without which a reader would
    // never see the end of the stream.
    child.out_ = std::move(out_ours);
    child.err_ = std::move(err_ours);
    return child;
}

// pid_ and status_ are exchanged, not just copied, so that the source is left owning nothing and
// its destructor kills nothing.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(std::exchange(other.status_, std::nullopt)),
      kill_on_drop_(other.kill_on_drop_) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far is let go first, which can block until it has been killed and
        // reaped.
        drop();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        status_ = std::exchange(other.status_, std::nullopt);
        kill_on_drop_ = other.kill_on_drop_;
    }
    return *this;
}

Child::~Child() { drop(); }

void Child::drop() {
    // A running child with kill_on_drop_ false is merely forgotten: it keeps running, and this
    // object no longer knows its pid.
    if (pid_ > 0 && !status_ && kill_on_drop_) kill_and_reap();
    pid_ = -1;
    pidfd_.reset();
    out_.reset();
    err_.reset();
}

int Child::try_reap(bool block) {
    // Reaping frees the pid for reuse, so a second waitpid could fail or hit a different child;
    // the stored status answers instead.
    if (status_) return 1;
    if (pid_ <= 0) {
        // Callers build their error from errno, so this path has to set it as waitpid would.
        errno = ESRCH;
        return -1;
    }
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r != pid_) return 0;
    status_ = decode(raw);
    return 1;
}

WaitResult Child::wait(Deadline deadline, int other_fd) {
    for (;;) {
        // Looking for the exit first lets it win over a deadline already passed or a ready
        // other_fd.
        int reaped = try_reap(false);
        if (reaped > 0) return {WaitEnd::exited, *status_, {}};
        if (reaped < 0) return {WaitEnd::failed, {}, last_error()};
        // poll ignores negative descriptors, so the default other_fd of -1 needs no case of its
        // own.
        pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {other_fd, POLLIN, 0}};
        // Without a pidfd, look again every 10 ms.
        Deadline slice = deadline;
        if (!pidfd_) {
            auto next = SteadyClock::now() + std::chrono::milliseconds(10);
            // The nearer time wins: with 3 s left the slice is 10 ms, with 4 ms left it stays at 4
            // ms.
            if (!slice || next < *slice) slice = next;
        }
        int ready = poll_until(fds, 2, slice);
        if (ready < 0) return {WaitEnd::failed, {}, last_error()};
        // A pidfd turns readable when the process ends, so the blocking reap returns at once.
        if (fds[0].revents) {
            if (try_reap(true) > 0) return {WaitEnd::exited, *status_, {}};
            return {WaitEnd::failed, {}, last_error()};
        }
        if (fds[1].revents) return {WaitEnd::other_fd, {}, {}};
        // ready is also 0 when only a 10 ms slice ran out, hence the check against the real
        // deadline. The last try_reap catches a child that ended during the final slice.
        if (ready == 0 && deadline && SteadyClock::now() >= *deadline) {
            if (try_reap(false) > 0) return {WaitEnd::exited, *status_, {}};
            return {WaitEnd::timed_out, {}, {}};
        }
    }
}

std::error_code Child::kill(int sig) {
    if (status_ || pid_ <= 0) return std::make_error_code(std::errc::no_such_process);
    int rc =
        pidfd_ ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd_.get(), sig, nullptr, 0)) : ::kill(pid_, sig);
    return rc == 0 ? std::error_code{} : last_error();
}

std::optional<ExitStatus> Child::kill_and_reap() {
    // A failed kill returns what is already known: the earlier status of a reaped child, otherwise
    // none. A child that exited with 3 but was not yet reaped still accepts the signal, and
    // reports code 3, not signal 9.
    if (kill(SIGKILL)) return status_;
    try_reap(true);
    return status_;
}

std::vector<std::string> environment_snapshot() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    return env;
}

void set_environment(std::vector<std::string>& env, std::string_view name, std::optional<std::string_view> value) {
    // Removes duplicates too, and the new entry goes to the end. Neither name nor value may view
    // into env, because its entries are erased or moved before value is copied.
    std::erase_if(env, [&](const std::string& entry) { return entry_named(entry, name); });
    if (value) env.push_back(std::string(name) + "=" + std::string(*value));
}

std::optional<std::string> find_environment(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& entry : env) {
        // For LANG in "LANG=C" this skips five characters and gives "C"; an empty value gives an
        // empty string, not none.
        if (entry_named(entry, name)) return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::expected<std::string, std::error_code> read_to_end(int fd, Deadline deadline, std::size_t max_bytes) {
    std::string out;
    char chunk[16384];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll_until(&pfd, 1, deadline);
        if (ready < 0) return std::unexpected(last_error());
        // The deadline covers the whole read, not each chunk, and what was read so far is
        // discarded.
        if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(last_error());
        // A pipe ends only when every copy of its write end is closed, so a helper that inherited
        // the child's stdout can delay this past the child's exit.
        if (n == 0) return out;
        // With max_bytes 10 and 8 bytes held, a chunk of 5 adds 2; later chunks add nothing.
        auto room = max_bytes - std::min(max_bytes, out.size());
        out.append(chunk, std::min(room, static_cast<std::size_t>(n)));
    }
}

std::expected<std::optional<std::string>, std::error_code> LineReader::next(Deadline deadline) {
    for (;;) {
        // Buffered text is served before any poll, so lines already read come out even after the
        // deadline.
        auto newline = buffer_.find('\n');
        if (newline != std::string::npos || buffer_.size() >= max_line || (ended_ && !buffer_.empty())) {
            std::size_t cut = newline != std::string::npos ? newline : std::min(buffer_.size(), max_line);
            std::string line = buffer_.substr(0, cut);
            // "ab\ncd" gives "ab" and leaves "cd", the newline being erased too. Without a newline
            // nothing extra is erased, as the next byte belongs to the following piece.
            buffer_.erase(0, newline != std::string::npos ? cut + 1 : cut);
            if (newline != std::string::npos && line.ends_with('\r')) line.pop_back();
            return line;
        }
        if (ended_ || !fd_) return std::nullopt;
        pollfd pfd{fd_.get(), POLLIN, 0};
        int ready = poll_until(&pfd, 1, deadline);
        if (ready < 0) return std::unexpected(last_error());
        // buffer_ keeps the partial line, so a later call carries on where this one stopped.
        if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        char chunk[16384];
        ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) {
            // The loop goes round once more to hand out an unfinished last line before answering
            // none.
            ended_ = true;
            fd_.reset();
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace hml::support
