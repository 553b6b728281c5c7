// Times the download engine on a file tree described by a manifest: the repair check of a tree that is already
// there, or the download of the whole tree. Prints one line of figures; bench/run compares them with the
// standard tools on the same files.
//
//   download_bench generate <tree-dir> <manifest>
//   download_bench verify|download|download-plain <base-url> <manifest> <target-dir>
//
// "download" fetches as the program does, each file on the drive before its name; "download-plain" leaves the
// writing out to the kernel, for comparison.
//
// The manifest has one file a line: "<sha1> <size> <relative path>". The generated tree is game-sized: 3,984
// small files like asset objects (1 to 180 KiB) and 16 of 20 to 60 MiB, about 1 GB in all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "install/download/client.hpp"
#include "install/download/engine.hpp"
#include "support/digest.hpp"

namespace {

using hml::install::DownloadItem;

std::vector<DownloadItem> read_manifest(const std::string& base_url, const std::string& manifest,
                                        const std::filesystem::path& target) {
    std::vector<DownloadItem> items;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string sha1, relative;
        std::uint64_t size = 0;
        if (!(fields >> sha1 >> size >> relative)) continue;
        items.push_back({base_url + "/" + relative, target / relative, size, hml::install::Digest::sha1(sha1)});
    }
    return items;
}

// A figure of /proc/self/status in KiB, e.g. "VmRSS" or "VmHWM" (the peak).
long status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Fast reproducible bytes that do not compress.
struct Noise {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

int generate(const std::filesystem::path& tree, const std::string& manifest) {
    std::ofstream list(manifest);
    Noise noise{0x9e3779b97f4a7c15ull};
    std::vector<std::uint64_t> buffer(1 << 17);  // 1 MiB
    auto make = [&](const std::string& relative, std::uint64_t size) {
        auto path = tree / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        hml::support::Hasher hasher(hml::support::HashKind::sha1);
        for (std::uint64_t left = size; left > 0;) {
            for (auto& word : buffer) word = noise.next();
            auto piece = std::min<std::uint64_t>(left, buffer.size() * sizeof(std::uint64_t));
            std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), piece);
            out.write(bytes.data(), static_cast<std::streamsize>(piece));
            hasher.update(bytes);
            left -= piece;
        }
        list << hasher.finish_hex() << ' ' << size << ' ' << relative << '\n';
        return static_cast<bool>(out);
    };
    for (int i = 0; i < 3984; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "objects/%02x/object-%04d", i % 256, i);
        if (!make(name, 1024 + noise.next() % (179 * 1024))) return 1;
    }
    for (int i = 0; i < 16; ++i) {
        if (!make("libraries/big-" + std::to_string(i) + ".jar", (20 + noise.next() % 41) << 20)) return 1;
    }
    return list ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "generate") return generate(argv[2], argv[3]);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s generate <tree-dir> <manifest>\n", argv[0]);
        std::fprintf(stderr, "       %s verify|download|download-plain <base-url> <manifest> <target-dir>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    auto items = read_manifest(argv[2], argv[3], argv[4]);
    const std::size_t files = items.size();
    std::uint64_t bytes = 0;
    for (const auto& item : items) bytes += item.size.value_or(0);

    auto client = hml::install::new_download_client();
    std::size_t reports = 0;
    hml::install::ProgressFn progress([&reports](hml::install::Progress) { ++reports; });  // one list: no race

    const long start_rss_kb = status_kb("VmRSS");
    auto started = std::chrono::steady_clock::now();
    hml::install::DownloadTuning tuning = hml::install::default_tuning();
    tuning.durable = mode != "download-plain";
    auto result = hml::install::download_items(std::move(items), client, "bench", progress, mode == "verify", tuning);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!result) {
        std::fprintf(stderr, "%s: %s\n", result.error().code.c_str(), result.error().message.c_str());
        return 1;
    }
    // A repair check of a complete tree reports only "verify"; a download its first, throttled and last reports.
    std::printf("mode=%s files=%zu bytes=%llu seconds=%.3f start_rss_kb=%ld peak_rss_kb=%ld reports=%zu\n",
                mode.c_str(), files, static_cast<unsigned long long>(bytes), seconds, start_rss_kb, status_kb("VmHWM"),
                reports);
    return 0;
}
