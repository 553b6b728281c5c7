// Starting this program again: the executable and arguments are captured when the process starts,
// because a self-update may replace the file behind /proc/self/exe later.
#pragma once

#include <sys/types.h>

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace hml::shell {

struct ProcessImage {
    std::string executable;         // canonical path
    std::vector<std::string> argv;  // as the process was started
};

const ProcessImage& process_image();

// Starts the captured executable with the captured arguments and the current environment (no shell).
// `extra` entries ("NAME=value") go into the new process's environment only, replacing any of the same name;
// this process's environment is not touched, since other threads may be reading it. Gives the new process's id;
// it is a child of this one, so whoever watches it also reaps it should it end while this one still runs.
std::expected<pid_t, std::string> relaunch(std::span<const std::string> extra = {});

}  // namespace hml::shell
