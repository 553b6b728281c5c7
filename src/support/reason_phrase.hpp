// The registered reason phrase of an HTTP status code.
#pragma once

#include <string_view>

namespace hml::support {

// "Not Found" for 404; "<unknown status code>" for a code without a registered phrase.
std::string_view reason_phrase(long status);

}  // namespace hml::support
