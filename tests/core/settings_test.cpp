/*
 * Checks how launcher settings are given defaults, brought into range, read from JSON and written
 * back. Most cases start from default_settings(), change a field or two and look at what
 * normalize_settings returns. Reading and normalising are separate steps: the readers accept a
 * memoryMb of 40000 as it stands, and it becomes 32768 when the result is normalised. Backend
 * addresses also have their own normaliser, tested with a table of cases and for giving the same
 * answer twice. The tests share no state, so their order does not matter.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include "core/default_url.hpp"
#include "support/url_origin.hpp"

namespace hml::core {
namespace {

using test::default_url;

// The change is a plain function pointer, so a lambda passed here cannot capture anything.
Settings normalized_with(void (*change)(Settings&)) {
    Settings s = default_settings();
    change(s);
    return normalize_settings(s);
}

// The raw default address is the bare host; normalising turns it into the full URL. Comparing raw
// defaults with normalised ones therefore fails on backend_url.
TEST(Settings, DefaultsAreRawUntilNormalised) {
    Settings d = default_settings();
    EXPECT_EQ(d.backend_url, default_backend_host);
    EXPECT_EQ(normalize_settings(d).backend_url, default_url);
    EXPECT_EQ(d.memory_mb, 4096u);
    EXPECT_EQ(d.hue, 340);
    EXPECT_EQ(d.color_mode, "dynamic");
    EXPECT_EQ(d.after_launch, "close");
}

// Both ends, 1024 and 32768, are allowed values. The largest 32-bit number must go to the upper
// end: handled as a signed number it would be -1 and land on 1024.
TEST(Settings, MemoryIsClamped) {
    for (auto [in, out] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 1024}, {1024, 1024}, {1025, 1025}, {32768, 32768}, {32769, 32768}, {4294967295u, 32768}}) {
        Settings s = default_settings();
        s.memory_mb = in;
        EXPECT_EQ(normalize_settings(s).memory_mb, out) << in;
    }
}

// Hue wraps round instead of stopping at an end: 65535 is 182 * 360 + 15, so it gives 15.
TEST(Settings, HueIsTakenModulo360) {
    for (auto [in, out] :
         std::initializer_list<std::pair<std::uint16_t, std::uint16_t>>{{359, 359}, {360, 0}, {720, 0}, {65535, 15}}) {
        Settings s = default_settings();
        s.hue = in;
        EXPECT_EQ(normalize_settings(s).hue, out) << in;
    }
}

// Choices are compared byte for byte, with no trimming or change of case, so " manual" falls back
// to "dynamic" and "Keep" to "close". The two fields in a row are judged independently.
TEST(Settings, ChoicesAreExactOrFallBack) {
    struct Row {
        const char* color;
        const char* color_out;
        const char* after;
        const char* after_out;
    };
    for (auto r : {Row{"manual", "manual", "keep", "keep"}, Row{"off", "off", "hide", "hide"},
                   Row{"Manual", "dynamic", "", "close"}, Row{" manual", "dynamic", "Keep", "close"},
                   Row{"", "dynamic", "close ", "close"}}) {
        Settings s = default_settings();
        s.color_mode = r.color;
        s.after_launch = r.after;
        s = normalize_settings(s);
        EXPECT_EQ(s.color_mode, r.color_out) << r.color;
        EXPECT_EQ(s.after_launch, r.after_out) << r.after;
    }
}

// An id with a wrong character or too many of them is emptied as a whole, never shortened or
// repaired: 33 letters give "", not the first 32.
TEST(Settings, PackIdIsKeptOrEmptied) {
    // The parentheses matter: with braces this would be a string of two characters, not 32
    // letters.
    std::string max(32, 'a');
    for (auto [in, kept] : std::initializer_list<std::pair<std::string, bool>>{{"default", true},
                                                                               {"vanilla-1_2", true},
                                                                               {max, true},
                                                                               {max + "a", false},
                                                                               {"Vanilla", false},
                                                                               {"a.b", false},
                                                                               {"a/b", false},
                                                                               {"a b", false},
                                                                               {"caf\xC3\xA9", false},
                                                                               {"", false}}) {
        Settings s = default_settings();
        s.pack = in;
        EXPECT_EQ(normalize_settings(s).pack, kept ? in : "") << in;
    }
}

// The spaces here include ones that take two or three bytes in UTF-8, such as the no-break space
// C2 A0 and the ideographic space E3 80 80. Double spaces inside a value stay, since they may
// belong to a path or an argument.
TEST(Settings, TextFieldsLoseUnicodeSpaceAtBothEnds) {
    Settings s = normalized_with([](Settings& s) {
        s.java_path = "\t\n /usr/bin/java \xC2\xA0";
        s.game_dir = "\xE3\x80\x80/g  dir\xE2\x80\xA8";
        s.jvm_args = "\xC2\x85-Xss1M  -Dx=1\r";
    });
    EXPECT_EQ(s.java_path, "/usr/bin/java");
    EXPECT_EQ(s.game_dir, "/g  dir");
    EXPECT_EQ(s.jvm_args, "-Xss1M  -Dx=1");
    EXPECT_EQ(trim_unicode_space("\xC2\xA0\xC2\xA0"), "");
    EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");  // a letter, not space
}

struct UrlCase {
    std::string in;
    std::string out;
};

class BackendUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(BackendUrl, Normalises) { EXPECT_EQ(normalize_backend_url(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BackendUrl,
    testing::Values(UrlCase{"", default_url}, UrlCase{" \t ", default_url}, UrlCase{"///", default_url},
                    UrlCase{std::string(default_backend_host), default_url}, UrlCase{"localhost", "http://localhost"},
                    UrlCase{"localhost:8080/api/", "http://localhost:8080/api"},
                    UrlCase{"127.0.0.1:3000", "http://127.0.0.1:3000"}, UrlCase{"127.10.20.30", "http://127.10.20.30"},
                    UrlCase{"[::1]:8080", "http://[::1]:8080"}, UrlCase{"user@localhost:1", "http://user@localhost:1"},
                    // the host itself must be this machine, not merely begin like it
                    UrlCase{"localhost.example.net", "https://localhost.example.net"},
                    UrlCase{"localhostfoo", "https://localhostfoo"}, UrlCase{"127.evil.com", "https://127.evil.com"},
                    UrlCase{"127.0.0.1.nip.io", "https://127.0.0.1.nip.io"},
                    UrlCase{"localhost@evil.com", "https://localhost@evil.com"},
                    UrlCase{"[::1].evil.com", "https://[::1].evil.com"}, UrlCase{"127.1", "https://127.1"},
                    UrlCase{"LOCALHOST", "https://LOCALHOST"}, UrlCase{"api.localhost", "https://api.localhost"},
                    UrlCase{"example.com:8443", "https://example.com:8443"},
                    UrlCase{" http://example.com// ", "http://example.com"}, UrlCase{"ftp://x/", "ftp://x"},
                    UrlCase{"example.com/ /", "https://example.com"}));

// Saved addresses go through the normaliser again on every load and save, so one pass must be final.
TEST(BackendUrlNormaliser, OnePassIsFinalAndTheClientCanReadIt) {
    // Removing the slash uncovers a space, which must go too. Stripping each kind just once,
    // spaces first, would leave "api.example.net " for the next pass to change.
    EXPECT_EQ(normalize_backend_url("api.example.net /"), "https://api.example.net");
    EXPECT_EQ(normalize_backend_url("api.example.net\t/"), "https://api.example.net");
    for (std::string in : {"api.example.net /", "api.example.net\t/", "api.example.net/ \t/ ", "example.com/ /",
                           "api.example.net/base\xC2\xA0/", "localhost:8080/ /", " http://example.com/ /\n",
                           "https://api.example.net/ /", "/ /", ""}) {
        std::string once = normalize_backend_url(in);
        EXPECT_EQ(normalize_backend_url(once), once) << '"' << in << '"';
        // Even input with nothing usable in it, such as "", must come out as an address that
        // parses.
        EXPECT_TRUE(support::ParsedUrl(once, 0)) << '"' << once << '"';
    }
}

// The result equals the raw defaults, so the readers do not normalise: the address is still the
// bare host.
TEST(SettingsRead, EmptyObjectOrArrayGivesDefaults) {
    EXPECT_EQ(settings_from_text("{}").value(), default_settings());
    EXPECT_EQ(settings_from_text(" [ ] ").value(), default_settings());
    EXPECT_EQ(settings_from_object(nlohmann::json::object()).value(), default_settings());
    EXPECT_EQ(settings_from_array(nlohmann::json::array()).value(), default_settings());
}

TEST(SettingsRead, MissingKeysTakeDefaultsAndUnknownOnesAreSkipped) {
    // The unknown key holds nested arrays and objects, so the reader has to skip a whole value,
    // not just one token.
    auto s = settings_from_text(R"({"memoryMb":40000,"extra":{"a":[1,{"b":null}]},"hue":359})");
    ASSERT_TRUE(s) << s.error().text();
    Settings expected = default_settings();
    expected.memory_mb = 40000;
    expected.hue = 359;
    EXPECT_EQ(*s, expected);
    EXPECT_EQ(normalize_settings(*s).memory_mb, 32768u);
}

// The array form has no names, so position alone decides the field, in the same order as the keys
// are written. Inserting a field in the middle would shift what saved arrays mean. A short array
// leaves the remaining fields at their defaults.
TEST(SettingsRead, ArrayFormFillsFieldsInKeyOrder) {
    auto s = settings_from_text(R"(["http://b", 2048, "/j", "/g", "-X", "off", 10, "p", "0.2.2", "keep"])");
    ASSERT_TRUE(s) << s.error().text();
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(*s, (Settings{"http://b", 2048, "/j", "/g", "-X", "off", 10, "p", "0.2.2", "keep"}));
    auto partial = settings_from_text(R"(["http://b", 2048])");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->java_path, "");
    EXPECT_EQ(partial->after_launch, "close");
}

// A present but wrong value is an error, unlike a missing key, and null does not count as missing.
// Numbers too large for the field, 4294967296 and 70000, fail here instead of being clamped or
// wrapped. An eleventh array element, a repeated key and text after the first value fail too.
TEST(SettingsRead, OneBadValueFailsTheWholeRead) {
    for (const char* text :
         {R"({"memoryMb":1.5})", R"({"memoryMb":-1})", R"({"memoryMb":"4096"})", R"({"memoryMb":null})",
          R"({"memoryMb":4294967296})", R"({"hue":70000})", R"({"pack":null})", R"({"javaPath":5})", R"("x")", R"(12)",
          R"({} {})", R"({"hue":1,"hue":2})", R"([1,2,3,4,5,6,7,8,9,10,11])", R"(["a",1,"","","","","",1,"","",""])"}) {
        EXPECT_FALSE(settings_from_text(text)) << text;
    }
    // Column 14 is the closing quote of the second "hue", so the error is raised once the key is
    // read, before its value.
    EXPECT_EQ(settings_from_text(R"({"hue":1,"hue":2})").error().text(), "duplicate field `hue` at line 1 column 14");
    EXPECT_EQ(settings_from_text(R"("x")").error().message, "invalid type: string \"x\", expected struct Settings");
}

TEST(SettingsRead, CommandArgument) {
    using nlohmann::json;
    // The "settings" key itself is required: an empty argument fails, although an empty settings
    // object would give the defaults.
    EXPECT_FALSE(settings_from_arg(json::object()));
    EXPECT_FALSE(settings_from_arg(json::array()));
    for (json bad : {json(nullptr), json("text"), json(5), json(true)}) {
        auto read = settings_from_arg(json{{"settings", bad}});
        ASSERT_FALSE(read) << bad;
        EXPECT_NE(read.error().find("expected struct Settings"), std::string::npos) << read.error();
    }
    auto from_array = settings_from_arg(json{{"settings", json::array({"localhost", 2048})}});
    ASSERT_TRUE(from_array);
    EXPECT_EQ(from_array->memory_mb, 2048u);
    // The library turns a braced list of pairs with string keys into an object, so this passes
    // {"pack":"p"} with an unrelated key beside it.
    auto from_object = settings_from_arg(json{{"settings", {{"pack", "p"}}}, {"other", 1}});
    ASSERT_TRUE(from_object);
    EXPECT_EQ(from_object->pack, "p");
    EXPECT_EQ(from_object->memory_mb, 4096u);
}

TEST(SettingsWrite, CompactFormHasAllTenKeysInOrder) {
    // Zero and empty values are written as they are: no key is left out and memoryMb stays 0, not
    // 1024.
    Settings empty{"", 0, "", "", "", "", 0, "", "", ""};
    EXPECT_EQ(settings_to_json(empty),
              R"({"backendUrl":"","memoryMb":0,"javaPath":"","gameDir":"","jvmArgs":"","colorMode":"",)"
              R"("hue":0,"pack":"","seenVersion":"","afterLaunch":""})");
    Settings d = normalize_settings(default_settings());
    // The comparison is on exact text, so a changed key order or an added space fails it.
    EXPECT_EQ(settings_to_json(d), R"({"backendUrl":")" + default_url +
                                       R"(","memoryMb":4096,"javaPath":"","gameDir":"","jvmArgs":"",)"
                                       R"("colorMode":"dynamic","hue":340,"pack":"","seenVersion":"",)"
                                       R"("afterLaunch":"close"})");
}

}  // namespace
}  // namespace hml::core
