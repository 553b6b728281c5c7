/*
 * Encoding and decoding both go byte by byte, so a character of several bytes becomes several
 * escapes. The two encoders differ in three characters: percent_encode escapes the blank and "*"
 * and keeps "~", while form_url_encode writes "+", keeps "*" and escapes "~".
 */
#include "support/url_encoding.hpp"

#include <cstddef>
#include <optional>

#include "support/ascii_case.hpp"
#include "support/utf8.hpp"

namespace hml::support {
namespace {

// The byte is unsigned so that the shift gives an index from 0 to 15: 0xE9 becomes "%E9".
void append_escaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

std::optional<unsigned> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (ascii_is_alnum(ch) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string form_url_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (ascii_is_alnum(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string form_url_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%') {
            // Both positions are bounds-checked, so a "%" with fewer than two characters after it
            // ends up in the literal case.
            const auto hi = i + 1 < text.size() ? hex_value(text[i + 1]) : std::nullopt;
            const auto lo = i + 2 < text.size() ? hex_value(text[i + 2]) : std::nullopt;
            if (hi && lo) {
                bytes.push_back(static_cast<char>(*hi * 16 + *lo));
                i += 2;
            } else {
                // Just the "%" is consumed, and what follows is read afresh: "%%41" becomes "%A".
                bytes.push_back('%');
            }
        } else {
            bytes.push_back(c);
        }
    }
    // Checked after the escapes are joined, since "%C3%A9" is one character only as a pair.
    return utf8_lossy(bytes);
}

}  // namespace hml::support
