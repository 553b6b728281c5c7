// What a launch is made of: who plays, the player's settings, and the command line that results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hml::install {

struct LaunchCommand {
    std::filesystem::path java;
    std::filesystem::path working_dir;  // the instance folder
    std::vector<std::string> args;      // everything after the executable
};

struct LaunchIdentity {
    std::string name;
    std::optional<std::string> uuid;  // as the backend gives it, with or without hyphens
    std::string token;                // reaches the game only through its environment
    std::optional<std::string> ticket;
    std::string backend_url;
};

struct LaunchOptions {
    std::string jvm_args;  // extra JVM arguments separated by white space
    std::filesystem::path instance_dir;
    std::uint32_t memory_mb = 4096;
};

}  // namespace hml::install
