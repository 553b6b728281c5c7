// Base64 of bytes: the standard alphabet with padding, and the URL-safe one without.
#pragma once

#include <string>
#include <string_view>

namespace hml::support {

std::string base64_encode(std::string_view bytes);      // "+", "/", padded with "="
std::string base64url_encode(std::string_view bytes);   // "-", "_", no padding

}  // namespace hml::support
