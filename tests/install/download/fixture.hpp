// What the download tests share: clients, pauses that only record, and file contents.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "install/download/engine.hpp"
#include "support/digest_hex.hpp"

namespace hml::test {

// Its read time-out only ends a hang: a loaded machine, or a sanitizer, can leave a healthy transfer silent
// for seconds.
inline support::HttpClient download_client(std::chrono::milliseconds read_timeout = std::chrono::seconds(30)) {
    using namespace std::chrono_literals;
    return *support::HttpClient::create(
        {.user_agent = "hm-launcher/test", .connect_timeout = 10s, .total_timeout = {}, .read_timeout = read_timeout});
}

// Pauses that return at once and remember how long they were asked to be.
struct RecordedPauses {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> asked;
    install::DownloadTuning tuning() {
        install::DownloadTuning t = install::default_tuning();
        t.pause = [this](std::chrono::milliseconds length, std::stop_token) {
            std::lock_guard lock(mutex);
            asked.push_back(length);
        };
        return t;
    }
};

// Bytes that differ from place to place, so a piece at the wrong offset shows.
inline std::string pattern(std::size_t length, unsigned seed = 1) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

}  // namespace hml::test
