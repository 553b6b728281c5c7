/*
 * Extracts the total memory from text in the format of "/proc/meminfo". The file is read to its
 * end as a stream, and the text is then scanned line by line without copying.
 */
#include "page/memory.hpp"

#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace hml::page {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Digits only, one leading "+" allowed, no overflow.
std::optional<std::uint64_t> read_u64(std::string_view token) {
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value * 10 + digit` cannot wrap. With value
        // 1844674407370955161 the digit 5 still fits and gives the 64-bit maximum, while 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> mem_total_mb(std::string_view text) {
    constexpr std::string_view key = "MemTotal:";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a last newline `end` is npos, and `end + 1` would wrap to 0 and scan the same
        // text forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with(key)) continue;

        std::string_view rest = line.substr(key.size());
        std::size_t begin = 0;
        while (begin < rest.size() && is_space(rest[begin])) ++begin;
        std::size_t stop = begin;
        while (stop < rest.size() && !is_space(rest[stop])) ++stop;
        const auto kib = read_u64(rest.substr(begin, stop - begin));
        // The first matching line decides; a bad number there does not send the search on to later
        // lines.
        if (!kib) return std::nullopt;
        // The kernel gives the figure in units of 1024 bytes, so 16303428 becomes 15921 MiB,
        // rounded down. The unit after the number is not looked at.
        return *kib >> 10;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> system_memory_mb(const std::filesystem::path& meminfo) {
    std::ifstream in(meminfo, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return mem_total_mb(text);
}

}  // namespace hml::page
