/*
 * Carries a one-time stop from a sender to a receiver through shared state: an atomic holds the
 * outcome and an eventfd wakes whoever polls. The sender sets the outcome first and then writes to
 * the descriptor, so a woken waiter finds it already decided. Nothing here reads the eventfd back,
 * so it stays readable after the stop.
 */
#include "core/stop_channel.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "support/unique_fd.hpp"

namespace hml::core {

struct StopChannelState {
    std::atomic<StopSignal> signal{StopSignal::pending};
    support::UniqueFd event;
};

support::Result<std::pair<StopSender, StopReceiver>> make_stop_channel() {
    support::UniqueFd event{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // Without it a waiter's poll would never wake: the stop would be lost.
    if (!event) {
        return std::unexpected(support::error_new_owned(
            support::errors::internal,
            "no descriptor to carry a stop request: " + support::error_from_errno(errno).message));
    }
    auto state = std::make_shared<StopChannelState>();
    state->event = std::move(event);
    return std::pair{StopSender(state), StopReceiver(state)};
}

void StopSender::finish(StopSignal signal) {
    if (!state_) return;
    auto expected = StopSignal::pending;
    // Only the change away from pending writes to the descriptor, so the first outcome stands.
    if (state_->signal.compare_exchange_strong(expected, signal)) {
        std::uint64_t one = 1;
        ssize_t ignored = ::write(state_->event.get(), &one, sizeof one);  // the counter cannot overflow at 1
        (void)ignored;
    }
    // Letting go of the state makes the destructor after fire() do nothing, so a fired channel is
    // not then closed. The receiver's share keeps the descriptor open.
    state_.reset();
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
    if (this != &other) {
        finish(StopSignal::closed);
        state_ = std::move(other.state_);
    }
    return *this;
}

StopSender::~StopSender() { finish(StopSignal::closed); }

void StopSender::fire() && { finish(StopSignal::fired); }

StopSignal StopReceiver::signal() const { return state_ ? state_->signal.load() : StopSignal::closed; }

StopSignal StopReceiver::wait(std::optional<std::chrono::milliseconds> limit) const {
    if (!state_) return StopSignal::closed;
    auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point::max();
    // The time left is worked out anew each round, so an interrupted poll does not restart the
    // limit: with 250 ms allowed and a signal after 100 ms, the next poll gets at most 150.
    while (state_->signal.load() == StopSignal::pending) {
        int timeout = -1;
        if (limit) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        }
        pollfd p{state_->event.get(), POLLIN, 0};
        if (::poll(&p, 1, timeout) < 0 && errno != EINTR) break;
    }
    return state_->signal.load();
}

int StopReceiver::fd() const { return state_ ? state_->event.get() : -1; }

}  // namespace hml::core
