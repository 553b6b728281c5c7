// The machine's total memory, as "/proc/meminfo" gives it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace hml::page {

// MiB from the first "MemTotal:" line of the text; none when that line's first token is not a number.
std::optional<std::uint64_t> mem_total_mb(std::string_view meminfo);

// Reads the file whole; none when it cannot be read.
std::optional<std::uint64_t> system_memory_mb(const std::filesystem::path& meminfo = "/proc/meminfo");

}  // namespace hml::page
