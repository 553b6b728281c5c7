// The embedded page tables and how the app origin serves them (no display needed).
#include "shell/app_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "core/app_config.hpp"
#include "shell/bridge_script.hpp"
#include "shell/page_call.hpp"
#include "support/scoped_locale.hpp"

namespace hml::shell {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that bytes are compared unchanged. A file that cannot be opened gives an
// empty string, not an error, so callers have to notice that by comparing size or content.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the form in which a content security policy names a script by hash, including the single
// quotes. The 32 bytes of SHA-256 become 44 base64 characters; EVP_EncodeBlock also writes a
// closing zero byte, which its return value does not count, so 45 of the 64 bytes are used.
std::string sha256_source(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

// Returns the first header whose name matches exactly, including letter case. An absent header and
// one with an empty value look the same to the caller.
std::string header(const SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return {};
}

// Compares in both directions: each embedded file must equal its source, and the two sets of names
// must match. A file added to the web folder but not embedded fails the test, as does one that was
// embedded and later deleted.
TEST(EmbeddedPage, EveryKeyDecodesToTheExactBytesOfItsSourceFile) {
    const fs::path web = fs::path(HML_SOURCE_DIR) / "web";
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(web)) {
        // Turns a disk path into the shape of a key, relative to the web folder with forward
        // slashes and one in front, so web/fonts/a.ttf becomes /fonts/a.ttf.
        if (entry.is_regular_file()) on_disk.insert("/" + fs::relative(entry.path(), web).generic_string());
    }
    const Assets& assets = generated::web_assets();
    std::set<std::string> keys;
    for (const EmbeddedFile& file : assets.files) {
        keys.insert(std::string(file.key));
        auto data = assets.read(file.key);
        ASSERT_TRUE(data) << file.key;
        // The key drops its leading slash here, because joining an absolute path would replace the
        // web folder. With the comparison inside EXPECT_TRUE, a failure prints the key and not
        // both files.
        EXPECT_TRUE(*data == read_file(web / std::string(file.key.substr(1))))
            << file.key << " differs from its source";
        // Brotli can make data that does not compress slightly longer, so 16 extra bytes are
        // allowed.
        EXPECT_LE(file.brotli.size(), file.size + 16) << file.key;
    }
    EXPECT_EQ(keys, on_disk);
    EXPECT_TRUE(assets.find("/index.html"));
    EXPECT_FALSE(assets.read("/no-such-file.js"));
    EXPECT_FALSE(assets.read("index.html"));  // keys carry their leading "/"
}

TEST(AppFiles, HtmlCarriesThePolicyExtendedOnlyByTheBridgeScriptDirective) {
    const std::string policy(core::content_security_policy);
    // Pins the length of the base policy, so an edit that adds or removes characters stops the
    // test here and has to be made on purpose.
    ASSERT_EQ(policy.size(), 162u);
    const BridgeScript bridge = make_bridge_script();
    // The hash is computed again from the script text. A browser runs an inline script under such
    // a policy only if the hash matches its exact bytes.
    EXPECT_EQ(bridge.csp_source, sha256_source(bridge.source));

    const Context context = core::build_context(generated::web_assets());
    SchemeResponse page = serve_app_file(context, "/index.html", bridge.csp_source);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    EXPECT_EQ(page.body, *generated::web_assets().read("/index.html"));
    // The base policy has no script directive, so a whole new one is appended after it; a policy
    // that already has one is extended in place, as a later test shows.
    EXPECT_EQ(header(page, "Content-Security-Policy"), policy + "; script-src 'self' " + bridge.csp_source);

    // Other files carry no policy of their own.
    SchemeResponse script = serve_app_file(context, "/app.js", bridge.csp_source);
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.content_type, "text/javascript");
    EXPECT_EQ(header(script, "Content-Security-Policy"), "");
}

// Keys are matched whole after decoding: /%2Findex.html becomes //index.html, which is no key, and
// neither a trailing slash nor an encoded zero byte is cut off. A folder such as /fonts is not a
// key, and .. is not resolved.
TEST(AppFiles, UnknownKeysAreNotFoundWithAnEmptyBody) {
    const Context context = core::build_context(generated::web_assets());
    for (const char* path : {"/nope.html", "/index.html/", "/%2Findex.html", "/../web/index.html", "/fonts", "//app.js",
                             "/index.html%00"}) {
        SchemeResponse response = serve_app_file(context, path, "'sha256-x'");
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(response.body, "") << path;
        EXPECT_TRUE(response.headers.empty()) << path;
    }
    // The origin's root and percent-encoded spellings of a key reach the same file.
    EXPECT_EQ(serve_app_file(context, "/", "'h'").body, *generated::web_assets().read("/index.html"));
    // %61 is the letter a, so this path decodes to /app.js.
    EXPECT_EQ(serve_app_file(context, "/%61pp.js", "'h'").status, 200);
}

// Without a script directive one is appended with 'self' and the given source, and a closing
// semicolon in the policy is not doubled. With one, the source and then the hashes of the assets
// are added at its end, so script-src 'self' becomes script-src 'self' 'b' 'sha256-inline' and the
// directives around it keep their places.
TEST(AppFiles, PolicyGrowsAnExistingScriptDirectiveInPlace) {
    Assets none{};
    static const std::string_view hashes[] = {"'sha256-inline'"};
    Assets with_hashes{{}, hashes};
    struct Case {
        std::string_view csp;
        const Assets* assets;
        std::string expected;
    } cases[] = {
        {"default-src 'self'", &none, "default-src 'self'; script-src 'self' 'b'"},
        {"default-src 'self';", &none, "default-src 'self'; script-src 'self' 'b'"},
        {"default-src 'self'; script-src 'self'; img-src data:", &with_hashes,
         "default-src 'self'; script-src 'self' 'b' 'sha256-inline'; img-src data:"},
        {"", &none, "script-src 'self' 'b'"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_policy(c.csp, "'b'", *c.assets), c.expected) << c.csp;
}

// The extension is taken from the last part of the path, so the dot in /dir.d/file does not count.
// Unknown and missing extensions get the general binary type.
TEST(AppFiles, ContentTypeFollowsTheExtension) {
    struct Case {
        const char* key;
        const char* type;
    } cases[] = {{"/index.html", "text/html"},
                 {"/app.js", "text/javascript"},
                 {"/styles.css", "text/css"},
                 {"/fonts/Rubik.ttf", "font/ttf"},
                 {"/a.PNG", "image/png"},
                 {"/a.svg", "image/svg+xml"},
                 {"/noext", "application/octet-stream"},
                 {"/dir.d/file", "application/octet-stream"}};
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

// GTK sets the player's locale at start; in tr_TR the C library keeps 'I' as 'I' when it lowers a letter.
TEST(AppFiles, ContentTypeFoldsTheExtensionByAsciiUnderATurkishLocale) {
    hml::test::ScopedLocale turkish("tr_TR.UTF-8");
    // Without the locale the C library would keep its usual rules and the test would pass without
    // proving anything, so it is skipped.
    if (!turkish.active()) GTEST_SKIP() << "tr_TR.UTF-8 is not generated on this machine";
    // GIF and ICO have the critical letter in the extension: lowered by the locale's rules they
    // would not become gif and ico and would miss their types.
    struct Case {
        const char* key;
        std::string_view type;
    } cases[] = {
        {"/img/logo.GIF", "image/gif"}, {"/favicon.ICO", "image/vnd.microsoft.icon"}, {"/Index.HTML", "text/html"}};
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(PageCall, OnlyWellFormedCallsWithTheSecretAreRead) {
    const std::string secret = "s3cret";
    auto call = read_page_call(R"({"s":"s3cret","id":7,"cmd":"login","args":{"login":"a"}})", secret);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "login");
    EXPECT_EQ(call->args, (nlohmann::json{{"login", "a"}}));

    // Arguments that are not an object do not reject the call; they are replaced by an empty
    // object, so a command can look up names in args without checking its type.
    auto no_args = read_page_call(R"({"s":"s3cret","id":8,"cmd":"x","args":[1]})", secret);
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->args, nlohmann::json::object());

    // Each string breaks one rule: the secret differs in letter case, is one character short or is
    // missing, the id is negative or a string, the command is a number, or the text is not a JSON
    // object. None of them may yield a call.
    for (const char* bad :
         {R"({"s":"s3creT","id":7,"cmd":"x"})", R"({"s":"s3cre","id":7,"cmd":"x"})", R"({"id":7,"cmd":"x"})",
          R"({"s":"s3cret","id":-1,"cmd":"x"})", R"({"s":"s3cret","id":"7","cmd":"x"})",
          R"({"s":"s3cret","id":7,"cmd":1})", R"(["s3cret",7,"x"])", "not json", ""}) {
        EXPECT_FALSE(read_page_call(bad, secret)) << bad;
    }
    EXPECT_FALSE(read_page_call(R"({"s":"","id":1,"cmd":"x"})", ""));
}

// Pins the values the application presents to the desktop and the page. Changing one in the
// configuration means changing it here as well.
TEST(AppConfig, IdentityWindowAndPackage) {
    const Context context = core::build_context(generated::web_assets());
    EXPECT_EQ(context.product_name, "Hollowmere Launcher");
    EXPECT_EQ(context.identifier, HML_APP_IDENTIFIER);
    EXPECT_EQ(context.package.name, "Hollowmere Launcher");
    EXPECT_EQ(context.package.version, HML_VERSION);
    EXPECT_EQ(context.package.authors, "");
    EXPECT_EQ(context.package.description,
              "Hollowmere launcher: account, game install and start for the hmc_1_21_1_nf client");
    EXPECT_EQ(context.package.package_name, "hm-launcher");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.title, "Hollowmere");
    EXPECT_EQ(context.window.url_path, "/index.html");
    EXPECT_EQ(std::pair(context.window.width, context.window.height), std::pair(1060, 680));
    EXPECT_EQ(std::pair(context.window.min_width, context.window.min_height), std::pair(860, 580));
    // The background is an array, so it is copied into a vector to be compared by its elements.
    EXPECT_EQ(std::vector<int>(std::begin(context.window.background), std::end(context.window.background)),
              (std::vector<int>{25, 17, 19, 255}));
    EXPECT_FALSE(context.window.zoom_hotkeys);
    EXPECT_FALSE(context.window.drag_drop_native);
    EXPECT_EQ(context.csp, core::content_security_policy);
    EXPECT_EQ(context.icon_width, 512);
    EXPECT_EQ(context.icon_height, 512);
    // Four bytes per pixel, 1048576 in all. It is an assertion because the comparison below relies
    // on this buffer being complete.
    ASSERT_EQ(context.icon_rgba.size(), 512u * 512u * 4u);
    const std::string icon_file = read_file(fs::path(HML_BINARY_DIR) / "generated" / "icon.rgba");
    // Has to hold before memcmp, which reads icon_file.size() bytes from both buffers. A missing
    // file was read as empty and stops the test here.
    ASSERT_EQ(icon_file.size(), context.icon_rgba.size());
    EXPECT_EQ(std::memcmp(icon_file.data(), context.icon_rgba.data(), icon_file.size()), 0)
        << "the icon is embedded unchanged";
}

}  // namespace
}  // namespace hml::shell
