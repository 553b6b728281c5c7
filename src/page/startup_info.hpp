// What the page needs before its first screen.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/settings.hpp"

namespace hml::page {

inline constexpr std::uint32_t min_memory_mb = 1024;

// {settings, version, defaultBackend, minMemoryMb, systemMemoryMb, busy}, in that order.
nlohmann::ordered_json startup_info(const core::Settings& settings, std::optional<std::uint64_t> system_memory_mb,
                                    bool busy);

}  // namespace hml::page
