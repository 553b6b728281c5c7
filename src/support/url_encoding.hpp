// Percent-encoding of URL pieces and form bodies, and the decoding of form and URL encoded text.
#pragma once

#include <string>
#include <string_view>

namespace hml::support {

// Letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank becomes "+", the rest "%XX".
std::string form_url_encode(std::string_view text);

// "+" becomes a blank, "%" with two hex digits becomes that byte, any other "%" stays as it is;
// the resulting bytes are read as UTF-8 with U+FFFD in place of every invalid sequence.
std::string form_url_decode(std::string_view text);

}  // namespace hml::support
