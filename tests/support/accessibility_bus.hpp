// The accessibility (AT-SPI) bus of a private desktop session: at-spi2-core's bus launcher on a test's session bus.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"

namespace hml::test {

// Started on `bus` with a runtime folder of its own (where the launcher puts the bus's socket), so that it shares
// nothing with another session of the same user.
class AccessibilityBus {
  public:
    static std::expected<std::unique_ptr<AccessibilityBus>, std::string> start(const SessionBus& bus);
    ~AccessibilityBus();  // stops it, as stop() does, when that has not been done
    // Stops the launcher, its bus daemon and the registry: every process with runtime_entry().
    void stop();
    // The accessibility bus itself, as the session bus's org.a11y.Bus hands it to toolkits.
    const std::string& address() const { return address_; }
    // "XDG_RUNTIME_DIR=<folder>": the environment entry of every process this bus started.
    std::string runtime_entry() const { return "XDG_RUNTIME_DIR=" + dir_.path().string(); }

  private:
    AccessibilityBus() = default;
    TempDir dir_;
    std::optional<ChildProcess> launcher_;
    std::string address_;
    bool stopped_ = false;
};

}  // namespace hml::test
