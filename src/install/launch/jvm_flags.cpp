/*
 * Translates the memory setting and the player's free text into JVM options. The text is split
 * first, because its tokens decide whether the default collector flags are added.
 */
#include "install/launch/jvm_flags.hpp"

#include <algorithm>
#include <array>

namespace hml::install {
namespace {

// The order matters: G1NewSizePercent is experimental in HotSpot, which wants the unlock option
// before it.
constexpr std::array<std::string_view, 8> default_collector_flags = {
    "-XX:+UseG1GC",
    "-XX:MaxGCPauseMillis=50",
    "-XX:G1HeapRegionSize=8M",
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:G1NewSizePercent=20",
    "-XX:G1ReservePercent=20",
    "-XX:+ExplicitGCInvokesConcurrent",
    "-XX:+PerfDisableSharedMem",
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::string> split_jvm_args(std::string_view jvm_args) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < jvm_args.size()) {
        while (at < jvm_args.size() && is_space(jvm_args[at])) ++at;
        std::size_t end = at;
        while (end < jvm_args.size() && !is_space(jvm_args[end])) ++end;
        // Trailing white space leaves `end` equal to `at`, so no empty token arises. Quotes are
        // ordinary characters: "a b" in quotes gives two tokens.
        if (end > at) tokens.emplace_back(jvm_args.substr(at, end - at));
        at = end;
    }
    return tokens;
}

bool names_own_collector(const std::vector<std::string>& tokens) {
    // "-XX:+UseZGC" matches, "-XX:-UseG1GC" does not. HotSpot refuses to start with two collectors
    // selected, hence the test.
    return std::ranges::any_of(tokens,
                               [](std::string_view t) { return t.starts_with("-XX:+Use") && t.ends_with("GC"); });
}

void append_settings_jvm_flags(std::uint32_t memory_mb, std::string_view jvm_args, std::vector<std::string>& out) {
    out.push_back("-Xmx" + std::to_string(memory_mb) + "M");
    // The starting heap may not exceed the maximum: 4096 gives -Xms1024M, 512 gives -Xms512M.
    out.push_back("-Xms" + std::to_string(std::min<std::uint32_t>(memory_mb, 1024)) + "M");
    auto tokens = split_jvm_args(jvm_args);
    if (!names_own_collector(tokens))
        out.insert(out.end(), default_collector_flags.begin(), default_collector_flags.end());
    // The player's tokens come last because HotSpot lets a later -Xmx override an earlier one.
    out.insert(out.end(), tokens.begin(), tokens.end());
}

}  // namespace hml::install
