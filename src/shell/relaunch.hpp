// Starting this program again: the executable and arguments are captured when the process starts,
// because a self-update may replace the file behind /proc/self/exe later.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace hml::shell {

struct ProcessImage {
    std::string executable;         // canonical path
    std::vector<std::string> argv;  // as the process was started
};

const ProcessImage& process_image();

// Starts the captured executable with the captured arguments and the current environment (no shell).
std::expected<void, std::string> relaunch();

}  // namespace hml::shell
