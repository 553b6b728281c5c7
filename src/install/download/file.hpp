// One file fetched to its path: what it must match, and the download that resumes, retries and verifies it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "support/http_client.hpp"

namespace hml::install {

// The expected digest of a whole file, as hex text exactly as the source gave it.
struct Digest {
    enum class Kind { sha1, sha256 };
    Kind kind = Kind::sha1;
    std::string hex;

    static Digest sha1(std::string hex) { return {Kind::sha1, std::move(hex)}; }
    static Digest sha256(std::string hex) { return {Kind::sha256, std::move(hex)}; }
    bool operator==(const Digest&) const = default;
};

struct DownloadItem {
    std::string url;  // absolute, fetched with GET
    std::filesystem::path path;
    std::optional<std::uint64_t> size;
    std::optional<Digest> digest;

    bool operator==(const DownloadItem&) const = default;
};

// Called with each count of bytes received; may be called from several threads at once.
using ByteFn = std::function<void(std::uint64_t)>;

// What tests replace: the pause after a failed attempt and the clock of the report throttle.
struct DownloadTuning {
    // Waits `length`, or less when `stop` is requested. Default: a real, interruptible wait.
    std::function<void(std::chrono::milliseconds length, std::stop_token stop)> pause;
    std::function<std::chrono::steady_clock::time_point()> clock;  // default: steady_clock::now
    std::size_t parallel = 12;                                     // checks, and then transfers, at once
    // Each file's data on the drive before its name, and the names before the list or the file is done. Off only
    // for the benchmark's plain figure.
    bool durable = true;
};

const DownloadTuning& default_tuning();

// Fetches one file to its target whatever is on disk. Downloads of one target, from this or another process, take
// turns on its partial file; one that had to wait is done when it then finds the target current. A stop request
// abandons it where it is (its partial file stays) with the error "cancelled", also while it waits its turn.
// `on_bytes` hears of each byte of the file once, whichever attempt brought it; what an earlier run left in the
// partial file counts when an attempt resumes from it. A partial file found at the start is resumed only when the
// item has a digest that will check it: without one, bytes a power cut left unwritten could not be told apart.
// Once it returns, the file is on the drive, its name included.
core::Result<void> download_file(const support::HttpClient& client, const DownloadItem& item, const ByteFn& on_bytes,
                                 const DownloadTuning& tuning = default_tuning(), std::stop_token stop = {});
// The same over the calling thread's own connections, which it keeps for its next files; the file's folder is left
// for the caller to sync, once for all its files. With `names`, the file is handed to them once checked, and put under
// its name with the rest of its batch.
class Connections;
class NameBatches;
core::Result<void> download_file(Connections& connections, const support::HttpClient& client, const DownloadItem& item,
                                 const ByteFn& on_bytes, const DownloadTuning& tuning, std::stop_token stop,
                                 NameBatches* names = nullptr);

}  // namespace hml::install
