// Decoding of form and URL encoded text ("+" as a blank, "%XX" as a byte).
#pragma once

#include <string>
#include <string_view>

namespace hml::support {

// "+" becomes a blank, "%" with two hex digits becomes that byte, any other "%" stays as it is;
// the resulting bytes are read as UTF-8 with U+FFFD in place of every invalid sequence.
std::string form_url_decode(std::string_view text);

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace hml::support
