// A stand-in for the launcher in the restart test. Its first start swaps "<itself>.new" in and restarts with
// HML_UPDATED; the restarted copy cleans up as the launcher's start does and writes what it was given to the
// file named by its first argument.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/relaunch.hpp"
#include "update/leftovers.hpp"
#include "update/swap.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    hml::update::clean_update_leftovers();
    if (argc < 2) return 2;
    const fs::path exe = fs::canonical("/proc/self/exe");
    const char* updated = ::getenv("HML_UPDATED");
    if (!updated) {
        auto swapped = hml::update::swap_all({{fs::path(exe.string() + ".new"), exe}});
        if (!swapped) {
            std::fprintf(stderr, "swap: %s\n", swapped.error().message.c_str());
            return 3;
        }
        // A descriptor without close-on-exec, which the new copy must not receive.
        if (::dup2(::open("/dev/null", O_RDONLY), 9) != 9) return 5;
        const std::string marker = "HML_UPDATED=0.2.4";
        if (auto started = hml::shell::relaunch({&marker, 1}); !started) {
            std::fprintf(stderr, "restart: %s\n", started.error().c_str());
            return 4;
        }
        std::printf("own HML_UPDATED %s\n", ::getenv("HML_UPDATED") ? "set" : "unset");
        return 0;
    }
    const fs::path report = argv[1];
    {
        std::ofstream out(report.string() + ".tmp", std::ios::trunc);
        for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << '\n';
        out << "HML_UPDATED=" << updated << '\n';
        out << "size " << fs::file_size(exe) << '\n';
        out << "old " << (fs::exists(exe.string() + ".old") ? "kept" : "removed") << '\n';
        out << "fd 9 " << (::fcntl(9, F_GETFD) == -1 ? "closed" : "open") << '\n';
    }
    fs::rename(report.string() + ".tmp", report);
    return 0;
}
