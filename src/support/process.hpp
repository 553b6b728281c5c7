// Child processes: started with posix_spawn from an explicit argv and envp (never through a shell), awaited
// through a pidfd so a wait can carry a time-out and race another descriptor, killed and reaped by an owner.
//
// Typical uses:
//   - a short probe: stdout to the null device, stderr to a pipe read whole with `read_to_end`, a deadline,
//     then `kill_and_reap` when it is passed;
//   - a tool whose output is followed: stdout to a pipe read with `LineReader`, stderr to the null device,
//     a working folder, a deadline on each read and on the wait;
//   - a long-lived program: an explicit environment, stdout and stderr into a log file, `kill_on_drop` false
//     so it outlives its launcher, `wait(no_deadline, stop_fd)` raced against a stop request, then SIGKILL.
//
// A `Child` is not thread-safe: one thread at a time drives it (it may be moved to another thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/unique_fd.hpp"

namespace hml::support {

using SteadyClock = std::chrono::steady_clock;
// A point in time after which an operation gives up; none: wait as long as it takes.
using Deadline = std::optional<SteadyClock::time_point>;
inline Deadline deadline_after(SteadyClock::duration limit) { return SteadyClock::now() + limit; }

// Where one of the child's standard streams goes.
struct Stream {
    enum class Kind { inherit, null, pipe, fd };
    Kind kind = Kind::inherit;
    int fd = -1;  // Kind::fd only: borrowed, only needs to stay open until `spawn` returns

    static Stream inherit() { return {Kind::inherit, -1}; }
    static Stream null() { return {Kind::null, -1}; }
    static Stream pipe() { return {Kind::pipe, -1}; }  // stdin: ignored (treated as null)
    static Stream to_fd(int fd) { return {Kind::fd, fd}; }
};

struct SpawnOptions {
    // argv[0] is the program: a path (with a "/") is started as is, a bare name is looked up in this
    // process's PATH.
    std::vector<std::string> argv{};
    // The file to start, when it is not argv[0] (a program that restarts itself keeps the argv[0] it was
    // given); the same lookup rule applies. Empty: argv[0].
    std::string program{};
    // "NAME=value" entries; none: this process's own environment, unchanged.
    std::optional<std::vector<std::string>> env{};
    std::filesystem::path cwd{};  // empty: this process's working folder
    Stream in = Stream::null();
    Stream out = Stream::inherit();
    Stream err = Stream::inherit();
    // Start the child in a session of its own, so a terminal's hang-up or Ctrl-C aimed at us spares it.
    bool new_session = false;
    // Start the child as the leader of a process group of its own (a new session is one already), so that
    // it can be killed together with the helpers it started: kill(-pid, ...).
    bool new_process_group = false;
    // Every signal starts at its default disposition, not only the usual ones: for a program that must start
    // as if from the desktop, whatever this process's libraries set to ignored.
    bool reset_all_signals = false;
    // Whether dropping the owner of a running child kills and reaps it. False for a program that must
    // outlive us (its zombie, if any, is left to init once we are gone).
    bool kill_on_drop = true;
};

// How a child ended.
struct ExitStatus {
    std::optional<int> code;  // the exit status, when it exited by itself
    int signal = 0;           // the signal that ended it, otherwise 0

    bool success() const { return code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

enum class WaitEnd {
    exited,     // `status` is set
    timed_out,  // the deadline passed first
    other_fd,   // the extra descriptor became readable (or hung up) first
    failed,     // `error` says why
};

struct WaitResult {
    WaitEnd end = WaitEnd::failed;
    ExitStatus status;
    std::error_code error;
};

class Child {
  public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // see SpawnOptions::kill_on_drop

    pid_t pid() const { return pid_; }
    // The pipe ends for streams given as Stream::pipe(); taken over by the caller (once).
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // Waits for the child's end, the deadline, or `other_fd` becoming readable, whichever comes first.
    // Once the child has been reaped, every later call answers `exited` with the same status.
    WaitResult wait(Deadline deadline = std::nullopt, int other_fd = -1);
    std::optional<ExitStatus> status() const { return status_; }  // set once reaped

    // Sends `sig` (through the pidfd, so never to a recycled pid). A child already reaped gives ESRCH.
    std::error_code kill(int sig);
    // SIGKILL, then waits for the end; the status, or none when the signal could not be sent.
    std::optional<ExitStatus> kill_and_reap();

  private:
    friend std::expected<Child, std::error_code> spawn(const SpawnOptions& options);
    int try_reap(bool block);  // 1 reaped, 0 still running, -1 failed (errno)
    void drop();

    pid_t pid_ = -1;
    UniqueFd pidfd_;
    UniqueFd out_, err_;
    std::optional<ExitStatus> status_;
    bool kill_on_drop_ = true;
};

// Starts a child; the error is the operating system's (a missing program, a working folder that does not
// exist, an exec failure all arrive here, not as an exit status).
std::expected<Child, std::error_code> spawn(const SpawnOptions& options);

// A copy of this process's environment as "NAME=value" entries, to edit and hand to SpawnOptions::env.
std::vector<std::string> environment_snapshot();
// Sets (replacing an earlier entry) or, with none, removes NAME in such a list.
void set_environment(std::vector<std::string>& env, std::string_view name, std::optional<std::string_view> value);
// The value of NAME in such a list, if present.
std::optional<std::string> find_environment(const std::vector<std::string>& env, std::string_view name);

// Reads `fd` until its end or the deadline. Bytes past `max_bytes` are read and dropped, so a chatty
// child never blocks on a full pipe. Gives the error std::errc::timed_out when the deadline passed first.
std::expected<std::string, std::error_code> read_to_end(int fd, Deadline deadline = std::nullopt,
                                                        std::size_t max_bytes = std::size_t{1} << 20);

// Splits a pipe's bytes into lines ("\n", a trailing "\r" removed). The last line may lack its ending.
class LineReader {
  public:
    explicit LineReader(UniqueFd fd) : fd_(std::move(fd)) {}
    // The next line; none at the end of the stream; std::errc::timed_out when the deadline passed first
    // (the reader can be asked again). A line longer than `max_line` bytes is cut into pieces of that size.
    std::expected<std::optional<std::string>, std::error_code> next(Deadline deadline = std::nullopt);

    static constexpr std::size_t max_line = std::size_t{1} << 16;

  private:
    UniqueFd fd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace hml::support
