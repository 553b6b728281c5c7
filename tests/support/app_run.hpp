// Running a shell application inside a test: until it exits by itself, or at most until a deadline.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace hml::test {

// The exit code of the run; a run still going after `deadline` is asked to exit with 99.
// `setup` (may be empty) becomes the builder's setup hook.
std::expected<int, std::string> run_until_exit(shell::Builder& builder, shell::SetupHook setup, shell::Context context,
                                               std::chrono::seconds deadline = std::chrono::seconds(120));

}  // namespace hml::test
