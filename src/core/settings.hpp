// The launcher's settings record: defaults, normalisation and its JSON forms.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json_record.hpp"

namespace hml::core {

// The backend's bare host name, a build setting.
inline constexpr std::string_view default_backend_host = HML_DEFAULT_BACKEND_HOST;

struct Settings {
    std::string backend_url;
    std::uint32_t memory_mb = 4096;
    std::string java_path;
    std::string game_dir;
    std::string jvm_args;
    std::string color_mode = "dynamic";
    std::uint16_t hue = 340;
    std::string pack;
    std::string seen_version;
    std::string after_launch = "close";

    bool operator==(const Settings&) const = default;
};

// Field order here is the key order of the object form and the element order of the array form.
constexpr auto json_fields(std::type_identity<Settings>) {
    using support::field;
    constexpr auto d = support::Presence::defaulted;
    return support::record<Settings>(
        "Settings", field("backendUrl", &Settings::backend_url, d), field("memoryMb", &Settings::memory_mb, d),
        field("javaPath", &Settings::java_path, d), field("gameDir", &Settings::game_dir, d),
        field("jvmArgs", &Settings::jvm_args, d), field("colorMode", &Settings::color_mode, d),
        field("hue", &Settings::hue, d), field("pack", &Settings::pack, d),
        field("seenVersion", &Settings::seen_version, d), field("afterLaunch", &Settings::after_launch, d));
}

Settings default_settings();  // raw: `backend_url` is the bare default host
Settings normalize_settings(Settings settings);
std::string normalize_backend_url(std::string_view text);

// 1 to 32 bytes of a-z, 0-9, "_" and "-".
bool valid_pack_id(std::string_view pack);

// Unicode White_Space removed at both ends.
std::string trim_unicode_space(std::string_view text);

support::JsonResult<Settings> settings_from_text(std::string_view text);
support::JsonResult<Settings> settings_from_object(const nlohmann::json& object);
support::JsonResult<Settings> settings_from_array(const nlohmann::json& array);
// The `settings` member of a command's arguments; the error says why it cannot be read.
std::expected<Settings, std::string> settings_from_arg(const nlohmann::json& args);

nlohmann::ordered_json settings_to_object(const Settings& settings);
std::string settings_to_json(const Settings& settings);  // compact
// The form of settings.json: two-space indent, no final line break. Fails only on text that is not UTF-8.
support::JsonResult<std::string> settings_to_pretty(const Settings& settings);

}  // namespace hml::core
