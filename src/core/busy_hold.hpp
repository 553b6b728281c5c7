// The `busy` flag as one run of play or of an update holds it: taken by one swap, given back on every way out, a
// thrown one included, unless handed over.
#pragma once

#include <atomic>
#include <memory>

namespace hml::core {

class BusyHold {
  public:
    explicit BusyHold(std::shared_ptr<std::atomic<bool>> busy) : busy_(std::move(busy)) {
        held_ = !busy_->exchange(true);
    }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;
    ~BusyHold() {
        if (held_) busy_->store(false);
    }
    // False when another run held it already: it stays as that run left it.
    bool held() const { return held_; }
    // From here the new owner (the game's watcher) clears it.
    std::shared_ptr<std::atomic<bool>> hand_over() {
        held_ = false;
        return busy_;
    }
    // Stays set for good: the process is ending, and nothing may start in the meantime.
    void keep() { held_ = false; }

  private:
    std::shared_ptr<std::atomic<bool>> busy_;
    bool held_ = false;
};

}  // namespace hml::core
