/*
 * Gathers settings, limits and state into one JSON object for the page; the ordered type keeps the
 * keys in the order of insertion.
 */
#include "page/startup_info.hpp"

namespace hml::page {

nlohmann::ordered_json startup_info(const core::Settings& settings, std::optional<std::uint64_t> system_memory_mb,
                                    bool busy) {
    nlohmann::ordered_json info;
    info["settings"] = core::settings_to_object(settings);
    info["version"] = HML_VERSION;
    info["defaultBackend"] = core::normalize_backend_url(core::default_backend_host);
    info["minMemoryMb"] = min_memory_mb;
    // Unknown memory is sent as null, so the key is present either way.
    info["systemMemoryMb"] = system_memory_mb ? nlohmann::ordered_json(*system_memory_mb) : nullptr;
    info["busy"] = busy;
    return info;
}

}  // namespace hml::page
