/*
 * Reads the major version from the first quoted text in the output of a Java executable; anything
 * that is not a plain number there gives none.
 */
#include "install/java/version.hpp"

#include <charconv>

namespace hml::install {

namespace {

constexpr std::string_view separators = "+-._";

std::optional<std::uint32_t> parse_component(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole part must be digits: "21x" stops early and an oversized number reports an error,
    // so both give none.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint32_t> parse_java_version(std::string_view text) {
    auto open = text.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view version = text.substr(open + 1);
    version = version.substr(0, version.find('"'));

    auto first_end = version.find_first_of(separators);
    auto first = parse_component(version.substr(0, first_end));
    if (!first) return std::nullopt;
    // "21.0.2" ends here with 21; "1.8.0_402" goes on to the part after the first separator, 8.
    if (*first != 1) return first;
    if (first_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = version.substr(first_end + 1);
    return parse_component(rest.substr(0, rest.find_first_of(separators)));
}

}  // namespace hml::install
