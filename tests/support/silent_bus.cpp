/*
 * Opens a unix socket that a client can find but gets no answer from, in one of two ways. For
 * never_accepts the bus takes up its own queue with one connection and runs no thread. For
 * never_speaks a thread accepts connections and keeps them open without writing to them, until a
 * byte in the stop pipe ends it. The functions at the end read /proc, so that a test can take the
 * set of threads first and later see whether a new one hangs in connect().
 */
#include "support/silent_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace hml::test {
namespace {

sockaddr_un socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the array, so the last byte stays zero from the
    // initialisation and ends the string.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<std::unique_ptr<SilentBus>, std::string> SilentBus::start(BusSilence silence) {
    std::unique_ptr<SilentBus> bus(new SilentBus);
    const sockaddr_un address = socket_address(bus->dir_ / "bus");
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    bus->listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An early return destroys the half-built bus; descriptors still at -1 are skipped there. The
    // message is built from errno before that clean-up runs.
    if (bus->listener_ < 0) return std::unexpected(errno_text("socket"));
    // A backlog of none still queues one connection; the next one waits in connect().
    if (::bind(bus->listener_, raw, sizeof address) != 0 || ::listen(bus->listener_, 0) != 0) {
        return std::unexpected(errno_text("bind or listen"));
    }
    if (silence == BusSilence::never_accepts) {
        // Non-blocking, so that a queue which is full already gives an error here instead of
        // hanging the test.
        bus->filler_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (bus->filler_ < 0 || ::connect(bus->filler_, raw, sizeof address) != 0) {
            return std::unexpected(errno_text("filling the queue"));
        }
        return bus;
    }
    if (::pipe2(bus->stop_pipe_, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
    // The thread keeps a bare pointer: the object stays at its heap address when the unique_ptr is
    // handed on, and the destructor joins the thread first.
    bus->thread_ = std::thread([raw_bus = bus.get()] { raw_bus->take_connections(); });
    return bus;
}

void SilentBus::take_connections() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // A poll broken off by a signal leaves both revents at zero, so the loop simply goes round
        // again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken < 0) continue;
        taken_.push_back(taken);
        ++accepted_;
    }
}

// The byte wakes the poll, and the join must come before the closing, since the thread uses these
// descriptors and fills taken_.
SilentBus::~SilentBus() {
    if (thread_.joinable()) {
        (void)::write(stop_pipe_[1], "x", 1);
        thread_.join();
    }
    for (int fd : taken_) ::close(fd);
    for (int fd : {listener_, filler_, stop_pipe_[0], stop_pipe_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

std::string SilentBus::address() const { return "unix:path=" + (dir_ / "bus").string(); }

std::set<pid_t> threads_of(pid_t pid) {
    std::set<pid_t> threads;
    std::error_code ec;
    // With the error code, a process that cannot be listed gives an empty set rather than an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        threads.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return threads;
}

bool new_thread_in_connect(pid_t pid, const std::set<pid_t>& before) {
    for (pid_t thread : threads_of(pid)) {
        if (before.contains(thread)) continue;
        // The number of the system call the thread is blocked in comes first.
        std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/syscall");
        long number = -1;
        // A thread that is not blocked has the word "running" there, which does not parse as a
        // number and so does not count.
        if (file >> number && number == SYS_connect) return true;
    }
    return false;
}

}  // namespace hml::test
