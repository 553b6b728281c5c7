#include "support/ascii_case.hpp"

#include <gtest/gtest.h>

#include "support/scoped_locale.hpp"

namespace hml::support {
namespace {

// Under the locale whose own rules keep 'I' and 'i' as they are; bytes outside ASCII are never letters here.
TEST(AsciiCase, FoldsAndComparesAsciiLettersOnlyUnderATurkishLocale) {
    test::ScopedLocale turkish("tr_TR.UTF-8");
    if (!turkish.active()) GTEST_SKIP() << "tr_TR.UTF-8 is not generated on this machine";
    EXPECT_EQ(ascii_lower("IF-NONE-MATCH"), "if-none-match");
    EXPECT_EQ(ascii_upper("https_proxy"), "HTTPS_PROXY");
    EXPECT_EQ(ascii_lower("\xC4\xB0stanbul.IO"), "\xC4\xB0stanbul.io");  // a dotted capital I is not ASCII

    struct Case {
        const char* a;
        const char* b;
        bool equal, prefix, suffix;  // iequals_ascii(a, b), a starts with b, a ends with b
    };
    const Case cases[] = {
        {"LINK", "link", true, true, true},
        {"Bytes 0-9/10", "bytes ", false, true, false},
        {"logo.GIF", ".gif", false, false, true},
        {"LINK", "LINE", false, false, false},
        {"\xC4\xB1", "\xC4\xB0", false, false, false},  // dotless i and dotted I stay apart
        {"", "", true, true, true},
        {"a", "ab", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(starts_with_ascii_nocase(c.a, c.b), c.prefix) << c.a << " / " << c.b;
        EXPECT_EQ(ends_with_ascii_nocase(c.a, c.b), c.suffix) << c.a << " / " << c.b;
    }

    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool ascii_letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        const bool digit = byte >= '0' && byte <= '9';
        EXPECT_EQ(ascii_is_alpha(c), ascii_letter) << byte;
        EXPECT_EQ(ascii_is_alnum(c), ascii_letter || digit) << byte;
        EXPECT_EQ(ascii_is_hex_digit(c), digit || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F')) << byte;
        if (!ascii_letter) {
            EXPECT_EQ(ascii_lower(c), c) << byte;
            EXPECT_EQ(ascii_upper(c), c) << byte;
        }
    }
}

}  // namespace
}  // namespace hml::support
