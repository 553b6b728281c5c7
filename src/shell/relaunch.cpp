#include "shell/relaunch.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "support/process.hpp"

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
    std::vector<std::string> out = support::environment_snapshot();
    std::erase_if(out, [&](const std::string& entry) {
        return std::any_of(extra.begin(), extra.end(),
                           [&](const std::string& e) { return variable_name(e) == variable_name(entry); });
    });
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace

const ProcessImage& process_image() { return captured; }

std::expected<pid_t, std::string> relaunch(std::span<const std::string> extra) {
    const ProcessImage& image = process_image();
    if (image.executable.empty()) return std::unexpected("the program's own path is unknown");
    support::SpawnOptions options{.argv = image.argv, .program = image.executable, .env = merged_environment(extra)};
    options.in = support::Stream::inherit();
    // The new copy starts like one started from the desktop: no signal blocked or ignored by this one's threads.
    options.reset_all_signals = true;
    // It outlives this process; whoever watches the id reaps it.
    options.kill_on_drop = false;
    // glibc reports a failed exec here, so a new program that cannot start is an error, not a silent exit.
    auto child = support::spawn(options);
    if (!child) return std::unexpected(std::generic_category().message(child.error().value()));
    return child->pid();
}

}  // namespace hml::shell
