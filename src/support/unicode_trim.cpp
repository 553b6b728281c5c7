/*
 * Trims by shrinking a view from the front and then from the back, one UTF-8 sequence at a time,
 * and copies what is left once at the end. Bytes that do not decode count as text, so trimming
 * stops at them.
 */
#include "support/unicode_trim.hpp"

#include <algorithm>
#include <cstdint>

namespace hml::support {

namespace {

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed sequence `s`, or -1 (never white space) for anything else.
std::int64_t decode(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    // The no-break space C2 A0 gives (0x02 << 6) | 0x20 = 0xA0.
    if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && is_continuation(b(1))) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && is_continuation(b(1)) && is_continuation(b(2))) {
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    return -1;  // four-byte sequences hold no white space
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

bool white_space_at(std::string_view s) {
    auto c = decode(s);
    return c >= 0 && is_white_space(static_cast<std::uint32_t>(c));
}

}  // namespace

std::string trim_unicode(std::string_view text) {
    for (;;) {
        if (text.empty()) break;
        // A sequence cut off by the end of the text is clamped to the bytes left, which decode
        // then rejects.
        std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
        if (!white_space_at(text.substr(0, n))) break;
        text.remove_prefix(n);
    }
    for (;;) {
        if (text.empty()) break;
        std::size_t start = text.size() - 1;
        // Steps back over at most two continuation bytes, as white space takes three bytes at
        // most: for E3 80 80 (U+3000) it halts on E3.
        while (start > 0 && text.size() - start < 3 && is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        if (!white_space_at(text.substr(start))) break;
        text.remove_suffix(text.size() - start);
    }
    return std::string(text);
}

}  // namespace hml::support
