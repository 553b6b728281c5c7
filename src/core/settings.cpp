/*
 * Brings settings into their one accepted form and converts them to and from JSON. The readers
 * turn text or parsed JSON into a Settings on top of the defaults but do not normalise it;
 * normalize_settings is the separate step that trims, clamps and replaces values, and it has to
 * run before a record is stored in the application state. The helpers at the top work on UTF-8
 * bytes and address text for that step.
 */
#include "core/settings.hpp"

#include <algorithm>
#include <optional>

namespace hml::core {

namespace {

// Goes beyond ASCII, so a no-break space (U+00A0) pasted along with a path is trimmed too. The
// zero width space U+200B is not in the set and stays.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `at` and its length; nothing for a byte that starts no valid sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(at);
    // The lead byte's top bits give the sequence length; 0 marks a continuation byte or another
    // byte that cannot lead.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > s.size()) return std::nullopt;
    // Keeps the lead byte's payload bits; each following byte adds six. For E3 80 80 the value
    // goes 0x3, 0xC0, 0x3000, the ideographic space.
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return std::pair{c, length};
}

// Where the white space character that ends text[begin, end) starts; nothing when it is not white space.
std::optional<std::size_t> space_ending_at(std::string_view text, std::size_t begin, std::size_t end) {
    if (end <= begin) return std::nullopt;
    // Steps back over continuation bytes to the character's lead byte, but not past `begin`.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto cp = decode_at(text, start);
    // The character must end exactly at `end`. With a space followed by a stray 0x80, the walk
    // back finds the space, but its length of 1 falls short of `end`, so nothing is cut.
    if (!cp || start + cp->second != end || !is_unicode_space(cp->first)) return std::nullopt;
    return start;
}

// True for an empty text as well; callers that need a digit check for that themselves.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_loopback_v4(std::string_view host) {
    std::size_t count = 0;
    std::string_view first;
    for (;;) {
        auto dot = host.find('.');
        auto part = host.substr(0, dot);
        // The length and digit tests come before std::stoi, which would throw on an empty part or
        // an enormous number.
        if (part.empty() || part.size() > 3 || !all_digits(part) || std::stoi(std::string(part)) > 255) return false;
        if (count == 0) first = part;
        if (++count > 4) return false;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return count == 4 && first == "127";
}

// Plain http only for an address whose host itself is this machine.
bool names_this_machine(std::string_view address) {
    std::string_view authority = address.substr(0, address.find_first_of("/?#"));
    // Everything up to the last "@" is user information, so "localhost@example" names the host
    // "example" and does not count as this machine.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host, rest;
    // An IPv6 address has colons of its own, so its host ends at the bracket, not at the first
    // colon. The brackets stay in `host` for the comparison with "[::1]".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    }
    // Only a port may follow the host: "localhost:8080" and "localhost:" pass, "localhost:80x" and
    // "[::1]x" do not.
    if (!rest.empty() && !(rest.front() == ':' && all_digits(rest.substr(1)))) return false;
    return host == "localhost" || host == "[::1]" || is_loopback_v4(host);
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

// Neither "." nor "/" is allowed, so an id can be a single folder name but never ".." or a longer
// path. The limit is 32 bytes.
bool valid_pack_id(std::string_view pack) {
    if (pack.empty() || pack.size() > 32) return false;
    return std::all_of(pack.begin(), pack.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

std::string trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto cp = decode_at(text, begin);
        if (!cp || !is_unicode_space(cp->first)) break;
        begin += cp->second;
    }
    // If the first loop consumed the whole text, `begin` equals `end` here, space_ending_at finds
    // nothing and the result is empty.
    std::size_t end = text.size();
    while (auto start = space_ending_at(text, begin, end)) end = *start;
    return std::string(text.substr(begin, end - begin));
}

Settings default_settings() {
    Settings settings;
    settings.backend_url = std::string(default_backend_host);
    return settings;
}

std::string normalize_backend_url(std::string_view text) {
    std::string address = trim_unicode_space(text);
    // White space bared by a dropped "/" goes too, or the next pass would cut further and the saved address
    // would never match itself.
    std::size_t end = address.size();
    // Slashes and white space are peeled off in whatever order they come: "host/ /" shrinks to
    // "host/ ", "host/" and then "host".
    for (;;) {
        if (end > 0 && address[end - 1] == '/') {
            --end;
        } else if (auto start = space_ending_at(address, 0, end)) {
            end = *start;
        } else {
            break;
        }
    }
    address.resize(end);
    // Comes before the scheme test, so the default host gets its scheme by the same rule as a
    // typed one.
    if (address.empty()) address = std::string(default_backend_host);
    // A scheme that was typed is kept, whatever it is. Without one, "localhost:8080" becomes an
    // http address and any other host an https one.
    if (address.find("://") != std::string::npos) return address;
    return (names_this_machine(address) ? "http://" : "https://") + address;
}

// Never fails: a value out of range or not recognised is replaced. 512 MB becomes 1024, 40000
// becomes 32768, an unknown mode falls back to its default, and a malformed pack id becomes empty.
Settings normalize_settings(Settings s) {
    s.backend_url = normalize_backend_url(s.backend_url);
    s.memory_mb = std::clamp<std::uint32_t>(s.memory_mb, 1024, 32768);
    s.java_path = trim_unicode_space(s.java_path);
    s.game_dir = trim_unicode_space(s.game_dir);
    s.jvm_args = trim_unicode_space(s.jvm_args);
    if (!one_of(s.color_mode, {"dynamic", "manual", "off"})) s.color_mode = "dynamic";
    if (!one_of(s.after_launch, {"close", "keep", "hide"})) s.after_launch = "close";
    // The hue is an angle, so it wraps where memory is clamped: 360 becomes 0 and 725 becomes 5.
    s.hue = static_cast<std::uint16_t>(s.hue % 360);
    if (!valid_pack_id(s.pack)) s.pack.clear();
    return s;
}

support::JsonResult<Settings> settings_from_text(std::string_view text) {
    return support::read_json_text<Settings>(text, default_settings());
}

support::JsonResult<Settings> settings_from_object(const nlohmann::json& object) {
    return support::read_json<Settings>(object, default_settings());
}

support::JsonResult<Settings> settings_from_array(const nlohmann::json& array) {
    return support::read_json<Settings>(array, default_settings());
}

// Errors are plain text here, not Error records, the second of the two forms a command's rejection
// can take.
std::expected<Settings, std::string> settings_from_arg(const nlohmann::json& args) {
    // at() below throws on a missing key, so its presence is settled first.
    if (!args.is_object() || !args.contains("settings")) return std::unexpected("missing required key `settings`");
    // Objects and arrays go to their readers; anything else is refused as not a Settings.
    auto read = support::read_json<Settings>(args.at("settings"), default_settings());
    if (!read) return std::unexpected(read.error().text());
    return *read;
}

nlohmann::ordered_json settings_to_object(const Settings& settings) { return support::write_json(settings); }

std::string settings_to_json(const Settings& settings) {
    // Bytes that are not UTF-8 are written as U+FFFD, so this form does not fail on them.
    return settings_to_object(settings).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

support::JsonResult<std::string> settings_to_pretty(const Settings& settings) {
    try {
        // Strict, unlike settings_to_json: text that is not UTF-8 makes dump throw, and the caller
        // gets an error instead of a silently altered value.
        return settings_to_object(settings).dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(support::JsonError{e.what()});
    }
}

}  // namespace hml::core
