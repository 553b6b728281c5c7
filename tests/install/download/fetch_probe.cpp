// Another copy of the launcher, reduced to its download engine: fetches one item and says how that ended.
// Arguments: url, target path, size, SHA-256 hex, and a file whose appearance starts the download (so that a
// test can start it at a moment of its choice without waiting for the program to load).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "install/download/client.hpp"
#include "install/download/engine.hpp"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc != 6) return 2;
    hml::install::DownloadItem item{argv[1], argv[2], std::stoull(argv[3]), hml::install::Digest::sha256(argv[4])};
    auto client = hml::install::new_download_client();
    for (auto until = std::chrono::steady_clock::now() + 10s; !std::filesystem::exists(argv[5]);) {
        if (std::chrono::steady_clock::now() > until) return 3;
        std::this_thread::sleep_for(1ms);
    }
    auto done = hml::install::download_items({item}, client, "libraries", hml::install::ProgressFn(), false);
    if (!done) {
        std::printf("%s: %s\n", done.error().code.c_str(), done.error().message.c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
