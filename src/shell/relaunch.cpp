#include "shell/relaunch.hpp"

#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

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

}  // namespace

const ProcessImage& process_image() { return captured; }

std::expected<void, std::string> relaunch() {
    const ProcessImage& image = process_image();
    if (image.executable.empty()) return std::unexpected("the program's own path is unknown");
    std::vector<char*> argv;
    for (const auto& a : image.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, image.executable.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return std::unexpected(std::strerror(rc));
    return {};
}

}  // namespace hml::shell
