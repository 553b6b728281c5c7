// The standard reason phrase of an HTTP status code, for the engine's "HTTP 404 Not Found: <url>" errors.
#pragma once

#include <string_view>

namespace hml::install {

// "<unknown status code>" for a code without a standard phrase.
std::string_view http_reason_phrase(long status);

}  // namespace hml::install
