#include "shell/relaunch.hpp"

#include <spawn.h>
#include <sys/types.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

extern char** environ;

namespace hml::shell {
namespace {

ProcessImage capture() {
    ProcessImage image;
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    image.executable = ec ? std::string() : exe.string();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        image.argv.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (image.argv.empty()) image.argv.push_back(image.executable);
    return image;
}

// Captured while the library's objects are initialised, before main runs.
const ProcessImage captured = capture();

std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with `extra` laid over it, as the text of each entry.
std::vector<std::string> merged_environment(std::span<const std::string> extra) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view name = variable_name(*entry);
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
            return variable_name(e) == name;
        });
        if (!replaced) out.emplace_back(*entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

const ProcessImage& process_image() { return captured; }

std::expected<pid_t, std::string> relaunch(std::span<const std::string> extra) {
    const ProcessImage& image = process_image();
    if (image.executable.empty()) return std::unexpected("the program's own path is unknown");
    std::vector<std::string> args = image.argv;
    std::vector<std::string> env = merged_environment(extra);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    // The new copy starts like one started from the desktop: no signal blocked or ignored by this one's threads.
    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr); rc != 0) return std::unexpected(std::generic_category().message(rc));
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Nor does it keep this one's descriptors beyond the standard three.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // glibc reports a failed exec here, so a new program that cannot start is an error, not a silent exit.
    int rc = posix_spawn(&pid, image.executable.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::generic_category().message(rc));
    return pid;
}

}  // namespace hml::shell
