// The "${name}" placeholders of the version files' argument lists, and the player id used without an account uuid.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace hml::install {

using PlaceholderTable = std::map<std::string, std::string, std::less<>>;

// Replaces every "${name}" whose name is in the table, scanning the text once from the left: a value is never
// scanned again, so a value that itself looks like a placeholder stays as it is. Unknown names stay unchanged.
std::string substitute_placeholders(std::string_view text, const PlaceholderTable& table);

// The name-based (version 3) uuid of "OfflinePlayer:<name>", as 32 lowercase hexadecimal digits.
std::string offline_uuid(std::string_view name);

}  // namespace hml::install
