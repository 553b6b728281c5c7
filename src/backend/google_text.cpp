/*
 * Finds one query value in a raw HTTP request line and produces the random and hashed strings for
 * PKCE. The request line is cut into pieces by split_space, which asks space_at about each
 * position, while both binary values leave through base64url_encode so they can stand in a URL
 * unescaped. No state is kept between calls.
 */
#include "backend/google_text.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "support/digest.hpp"
#include "support/url_encoding.hpp"
#include "support/utf8.hpp"

namespace hml::backend {
namespace {

// Length of the Unicode White_Space character at `at` of valid UTF-8 text, or 0. Multi-byte ones start with a
// lead byte, which never occurs inside another character, so any position may be tested.
std::size_t space_at(std::string_view s, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    static constexpr std::string_view wide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    std::string_view rest = s.substr(at);
    for (std::string_view w : wide) {
        if (rest.starts_with(w)) return w.size();
    }
    // U+2000 to U+200A share their first two bytes, so one upper bound on the third covers them
    // all. The cast matters: where char is signed, the byte would compare as negative.
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && static_cast<unsigned char>(rest[2]) <= 0x8A) return 3;
    return 0;
}

std::vector<std::string_view> split_space(std::string_view s) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::size_t n = space_at(s, i)) {
            // The check drops empty pieces, so leading blanks and runs of blanks yield nothing.
            if (i > start) pieces.push_back(s.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < s.size()) pieces.push_back(s.substr(start));
    return pieces;
}

std::string base64url_encode(std::string_view bytes) {
    // 32 bytes encode to 44 characters ending in one '=', which leaves 43.
    std::string out = support::base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    std::replace(out.begin(), out.end(), '+', '-');
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

}  // namespace

std::optional<std::string> query_param(std::string_view request_line, std::string_view name) {
    auto pieces = split_space(request_line);
    if (pieces.size() < 2) return std::nullopt;
    // For "GET /?code=a&state=b HTTP/1.1" the target is "/?code=a&state=b".
    std::string_view target = pieces[1];
    auto mark = target.find('?');
    if (mark == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(mark + 1);
    for (;;) {
        auto amp = query.find('&');
        // Without a further '&', amp is npos and substr takes the whole rest, so the last pair is
        // still examined before the loop ends.
        std::string_view pair = query.substr(0, amp);
        // Names are compared undecoded, and a pair without '=' is passed over.
        if (auto eq = pair.find('='); eq != std::string_view::npos && pair.substr(0, eq) == name) {
            return support::form_url_decode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    // Callers must check for the empty string before using the token.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return {};
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string code_challenge(std::string_view verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::optional<std::string> google_client_secret() {
    const char* value = std::getenv("HML_GOOGLE_CLIENT_SECRET");
    if (!value || !*value || !support::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace hml::backend
