/*
 * Checks the text helpers of the sign-in: taking one decoded value out of an HTTP request line,
 * making a PKCE verifier and its challenge, and reading the client secret. The helpers are called
 * directly, with no server. The tests share only the process environment, which the last one
 * clears when it ends.
 */
#include "backend/google_text.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/ascii_case.hpp"

namespace hml::backend {
namespace {

TEST(QueryParam, Table) {
    struct Case {
        std::string line, name;
        std::optional<std::string> value;
    };
    // The first usable match wins, so "other" is never returned. Broken escapes stay as they are:
    // in "%41%zz%4" only %41 is decoded, giving "A%zz%4".
    const Case cases[] = {
        {"GET /?code=4%2F0Ab+c&state=S&code=other HTTP/1.1", "code", "4/0Ab c"},
        {"GET /?code=4%2F0Ab+c&state=S&code=other HTTP/1.1", "state", "S"},
        {"GET /?code&code=x HTTP/1.1", "code", "x"},      // a piece without "=" is skipped
        {"GET /?Code=x HTTP/1.1", "code", std::nullopt},  // keys compare byte for byte
        {"GET /?code= HTTP/1.1", "code", ""},             // empty value, not none
        {"GET /?a=b=c HTTP/1.1", "a", "b=c"},             // further "=" belong to the value
        {"GET /favicon.ico HTTP/1.1", "code", std::nullopt},
        {"GET", "code", std::nullopt},
        {"", "code", std::nullopt},
        {"GET\xE3\x80\x80/?code=wide\xC2\xA0HTTP/1.1", "code", "wide"},  // Unicode blanks split the line
        {"  GET   /?code=1   HTTP/1.1", "code", "1"},
        {"GET /?x=%zz&code=%41%zz%4 HTTP/1.1", "code", "A%zz%4"},
    };
    for (const auto& c : cases) EXPECT_EQ(query_param(c.line, c.name), c.value) << c.line;
}

TEST(Pkce, TokensAreFortyThreeUrlSafeCharactersAndDiffer) {
    std::string a = random_token(), b = random_token();
    // 43 characters is also the shortest verifier PKCE accepts.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    for (char c : a) EXPECT_TRUE(support::ascii_is_alnum(c) || c == '-' || c == '_') << a;
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
    // The example pair of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(ClientSecret, ReadFromTheEnvironmentAtEachCall) {
    ::unsetenv("HML_GOOGLE_CLIENT_SECRET");
    // Unset, empty and not valid UTF-8 (the byte 0xff) all count as no secret.
    EXPECT_EQ(google_client_secret(), std::nullopt);
    ::setenv("HML_GOOGLE_CLIENT_SECRET", "", 1);
    EXPECT_EQ(google_client_secret(), std::nullopt);
    ::setenv("HML_GOOGLE_CLIENT_SECRET", "bad\xff", 1);
    EXPECT_EQ(google_client_secret(), std::nullopt);
    ::setenv("HML_GOOGLE_CLIENT_SECRET", " s3cret ", 1);
    EXPECT_EQ(google_client_secret(), " s3cret ");  // not trimmed
    ::unsetenv("HML_GOOGLE_CLIENT_SECRET");
}

}  // namespace
}  // namespace hml::backend
