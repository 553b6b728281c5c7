// A session bus address whose listener never answers: what a hung or half-started desktop bus looks like to a client.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace hml::test {

enum class BusSilence {
    never_accepts,  // its queue of connections is full: a client's connect() blocks
    never_speaks,   // takes every connection and never writes a byte: a client waits for the greeting
};

// A unix socket in a temporary folder; closed with the object, which refuses whoever still waits to connect.
class SilentBus {
  public:
    static std::expected<std::unique_ptr<SilentBus>, std::string> start(BusSilence silence);
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    ~SilentBus();

    std::string address() const;
    // The connections taken so far (never_speaks).
    std::size_t accepted() const { return accepted_; }

  private:
    SilentBus() = default;
    void take_connections();

    TempDir dir_;
    int listener_ = -1;
    int filler_ = -1;  // never_accepts: the one connection that fills the queue
    int stop_pipe_[2] = {-1, -1};
    std::atomic<std::size_t> accepted_{0};
    std::vector<int> taken_;  // the accepting thread's
    std::thread thread_;
};

// The threads of process `pid`, by task id.
std::set<pid_t> threads_of(pid_t pid);
// Whether some thread of `pid` outside `before` is blocked in a connect() (as /proc tells).
bool new_thread_in_connect(pid_t pid, const std::set<pid_t>& before);

}  // namespace hml::test
