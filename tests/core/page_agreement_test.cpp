// What the page's files and the native side both write down must agree: the page is read from the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/page_colours.hpp"
#include "support/ascii_case.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

std::string web_file(std::string_view name) {
    std::string text = test::read_bytes(std::filesystem::path(HML_SOURCE_DIR) / "web" / name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

// The text from the line that starts with `opening` up to the first line that is `closing`, or "" without one.
std::string_view block(std::string_view text, std::string_view opening, std::string_view closing) {
    std::size_t start = text.find("\n" + std::string(opening));
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find("\n" + std::string(closing) + "\n", start + 1);
    if (end == std::string_view::npos) return {};
    return text.substr(start + 1, end - start);
}

// The keys of an object literal's lines "  key: ...", one a line.
std::set<std::string, std::less<>> keys_of(std::string_view lines) {
    std::set<std::string, std::less<>> keys;
    lines.remove_prefix(std::min(lines.find('\n') + 1, lines.size()));  // the opening line
    while (!lines.empty()) {
        std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(std::min(line.size() + 1, lines.size()));
        std::size_t at = line.find_first_not_of(' ');
        std::size_t colon = line.find(':');
        if (at == std::string_view::npos || colon == std::string_view::npos || colon <= at) continue;
        std::string_view key = line.substr(at, colon - at);
        if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos) keys.emplace(key);
    }
    return keys;
}

TEST(PageAgreement, TheTextTableWordsEveryErrorCodeTheLauncherRaises) {
    const std::string strings = web_file("strings.js");
    const auto worded = keys_of(block(strings, "  errors: {", "  },"));
    ASSERT_TRUE(worded.contains("unknown")) << "no text for an unknown code";
    // These the page shows with its text for an unknown code.
    const std::set<std::string_view> unworded = {errors::internal, errors::update_failed, errors::cancelled};
    for (std::string_view code : errors::raised) {
        EXPECT_EQ(worded.contains(code), !unworded.contains(code)) << code;
    }
    // A text under a code nothing raises would hide a renamed code.
    for (const std::string& key : worded) {
        if (key == "unknown") continue;
        EXPECT_NE(std::find(std::begin(errors::raised), std::end(errors::raised), key), std::end(errors::raised))
            << "strings.js words \"" << key << "\", which the launcher never raises";
    }
}

TEST(PageAgreement, ThePageComparesOnlyCodesTheNativeSideNames) {
    std::set<std::string_view> named(std::begin(errors::raised), std::end(errors::raised));
    named.insert({errors::conflict, errors::bad_request, errors::name_required});
    std::size_t comparisons = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(HML_SOURCE_DIR) / "web")) {
        if (entry.path().extension() != ".js") continue;
        const std::string script = test::read_bytes(entry.path());
        constexpr std::string_view mark = "code === '";
        for (std::size_t at = script.find(mark); at != std::string::npos; at = script.find(mark, at + 1)) {
            std::size_t operand = at;  // where the compared value, "error.code" or "code", begins
            while (operand > 0 && (support::ascii_is_alnum(script[operand - 1]) || script[operand - 1] == '.' ||
                                   script[operand - 1] == '_')) {
                --operand;
            }
            const std::string_view compared_value = std::string_view(script).substr(operand, at + 4 - operand);
            if (compared_value != "code" && compared_value != "error.code") continue;        // a key's code, say
            if (std::string_view(script).substr(0, operand).ends_with("typeof ")) continue;  // a type test
            const std::size_t start = at + mark.size();
            const std::string code = script.substr(start, script.find('\'', start) - start);
            EXPECT_TRUE(named.contains(code))
                << entry.path().filename().string() << " compares with \"" << code << "\"";
            ++comparisons;
        }
    }
    EXPECT_GT(comparisons, 0u);
}

TEST(PageAgreement, ThePageWritesTheSurfaceColoursAsTheNativeSideDoes) {
    struct Case {
        const char* file;
        const char* within;  // the line that opens the part holding the value, or "" for the whole file
        const char* before;
        char after;
        std::string_view colour;
    };
    const Case cases[] = {
        {"styles.css", "", "\n  --surface: ", ';', surface_colour},
        {"styles.css", "", "\n  --on-surface: ", ';', on_surface_colour},
        {"theme.js", "export const DEFAULT = {", "\n  'surface': '", '\'', surface_colour},
        {"theme.js", "export const DEFAULT = {", "\n  'on-surface': '", '\'', on_surface_colour},
    };
    for (const Case& c : cases) {
        const std::string text = web_file(c.file);
        std::string_view part = *c.within ? block(text, c.within, "};") : std::string_view(text);
        std::size_t at = part.find(c.before);
        ASSERT_NE(at, std::string_view::npos) << c.file << ": " << c.before;
        part.remove_prefix(at + std::string_view(c.before).size());
        EXPECT_EQ(part.substr(0, part.find(c.after)), c.colour) << c.file << ": " << c.before;
    }
}

}  // namespace
}  // namespace hml::core
