// A one-shot channel that carries no value: the sending end fires it once, or closes it by being dropped.
// The receiving end can wait for either, or hand its descriptor to a poll loop.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "support/error.hpp"

namespace hml::core {

enum class StopSignal { pending, fired, closed };

struct StopChannelState;

class StopSender {
  public:
    StopSender() = default;
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&& other) noexcept;
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender();  // an unfired channel is closed

    void fire() &&;  // never blocks

  private:
    friend support::Result<std::pair<StopSender, class StopReceiver>> make_stop_channel();
    explicit StopSender(std::shared_ptr<StopChannelState> state) : state_(std::move(state)) {}
    void finish(StopSignal signal);
    std::shared_ptr<StopChannelState> state_;
};

class StopReceiver {
  public:
    StopReceiver() = default;
    StopReceiver(StopReceiver&&) noexcept = default;
    StopReceiver& operator=(StopReceiver&&) noexcept = default;

    StopSignal signal() const;  // without waiting
    // Waits until the channel is fired or closed, or the time is up (then pending); none: no limit.
    StopSignal wait(std::optional<std::chrono::milliseconds> limit = std::nullopt) const;
    int fd() const;  // readable once the channel is fired or closed

  private:
    friend support::Result<std::pair<StopSender, StopReceiver>> make_stop_channel();
    explicit StopReceiver(std::shared_ptr<StopChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<StopChannelState> state_;
};

// Fails ("internal") when no descriptor can be had for it.
support::Result<std::pair<StopSender, StopReceiver>> make_stop_channel();

}  // namespace hml::core
