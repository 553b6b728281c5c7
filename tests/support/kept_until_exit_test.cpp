#include "support/kept_until_exit.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace hml::support {
namespace {

// Says so on stderr when the value it was moved to last is destroyed.
struct Telltale {
    bool live = true;
    Telltale() = default;
    Telltale(Telltale&& other) noexcept : live(std::exchange(other.live, false)) {}
    ~Telltale() {
        if (live) std::fputs("destroyed\n", stderr);
    }
};

KeptUntilExit<Telltale> kept;

TEST(KeptUntilExit, WhatItKeepsOutlivesTheDestructorsRunAtExit) {
    EXPECT_EXIT(
        {
            kept.keep(Telltale{});
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("destroyed")));
}

}  // namespace
}  // namespace hml::support
