/*
 * Reads version texts as lists of numbers and compares those lists. version_parts strips outer
 * whitespace and leading "v"s, then takes the pieces between separators until one is not a plain
 * number; is_newer_version leaves the ordering to the vectors.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace hml::update {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_separator(char c) { return c == '.' || c == '-' || c == '+'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view version) {
    std::string_view rest = trim(version);
    while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    std::vector<std::uint64_t> parts;
    while (true) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view piece = rest.substr(0, end);
        // One odd character drops its whole piece and everything after it: "1.2rc.3" gives just 1.
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            break;
        }
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (ec != std::errc() || ptr != piece.data() + piece.size()) break;  // too large for 64 bits
        parts.push_back(value);
        if (end == rest.size()) break;
        // For "1.2." this leaves nothing, and the empty piece ends the next round.
        rest.remove_prefix(end + 1);
    }
    return parts;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    // Compared as numbers, not text: "1.10" beats "1.9", while "1.2.3-beta" and "1.2.3" tie, so
    // neither is newer.
    return version_parts(candidate) > version_parts(current);
}

}  // namespace hml::update
