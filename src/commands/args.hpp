// Readers of the page's command arguments. A refusal is the shell's plain text naming the command and the key.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"

namespace hml::commands {

std::string invalid_arg(std::string_view command, std::string_view key, std::string_view reason);

// Keys are looked up in the top-level object only; a payload that is not an object has no keys.
std::expected<std::string, std::string> read_text_arg(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key);
std::expected<bool, std::string> read_flag_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key);
// A missing key or null gives none.
std::expected<std::optional<std::string>, std::string> read_optional_text_arg(const nlohmann::json& args,
                                                                              std::string_view command,
                                                                              std::string_view key);
std::expected<core::Settings, std::string> read_settings_arg(const nlohmann::json& args, std::string_view command,
                                                             std::string_view key);

}  // namespace hml::commands
