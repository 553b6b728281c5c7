// The Content-Security-Policy source that allows one inline script: 'sha256-<Base64 of its SHA-256>'.
#pragma once

#include <string>
#include <string_view>

namespace hml::support {

std::string csp_sha256_source(std::string_view text);

}  // namespace hml::support
