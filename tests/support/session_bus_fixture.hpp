// A test on a private session bus, which DBUS_SESSION_BUS_ADDRESS names while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/scoped_env.hpp"
#include "support/session_bus.hpp"

namespace hml::test {

class OnPrivateSessionBus : public testing::Test {
  protected:
    void SetUp() override {
        auto bus = SessionBus::start();
        ASSERT_TRUE(bus) << bus.error();
        bus_ = std::move(*bus);
        env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    }
    std::unique_ptr<SessionBus> bus_;
    std::optional<ScopedEnv> env_;
};

}  // namespace hml::test
