#include "support/url_origin.hpp"

#include <gtest/gtest.h>

#include "support/scoped_locale.hpp"

namespace hml::support {
namespace {

TEST(UrlOrigin, PlainHttpElsewhereIsReadAsTheClientReadsTheAddress) {
    struct Case {
        const char* url;
        bool elsewhere;
    };
    const Case cases[] = {
        {"http://api.example.net", true},
        {"HTTP://API.example.net:8080/base", true},
        {"http://10.0.0.1", true},
        {"http://127.0.0.1.example.net", true},
        {"http://127.0.0.1@example.net", true},
        {"http://localhost.example.net", true},
        {"http://[::ffff:10.0.0.1]", true},
        {"api.example.net/base", true},  // the client would guess http
        {"https://api.example.net", false},
        {"http://127.0.0.1:8080", false},
        {"http://127.9.9.9", false},
        {"http://LocalHost:3000", false},
        {"http://[::1]:9000", false},
        {"http://[::ffff:127.0.0.1]", false},
        {"ftp://api.example.net", false},  // the client sends nothing but http and https
        {"http://exa mple:99999", false},  // no address: the client's own error says so
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_http_elsewhere(c.url), c.elsewhere) << c.url;
}

// GTK sets the player's locale at start; in tr_TR the C library keeps 'I' as 'I' when it lowers a letter.
TEST(UrlOrigin, FoldsCaseByAsciiUnderATurkishLocale) {
    test::ScopedLocale turkish("tr_TR.UTF-8");
    if (!turkish.active()) GTEST_SKIP() << "tr_TR.UTF-8 is not generated on this machine";
    struct Case {
        const char* url;
        const char* origin;  // scheme, host and port as "scheme://host:port"
    };
    const Case cases[] = {
        {"https://LIVE.HOLLOWMERE.IO", "https://live.hollowmere.io:443"},
        {"HTTP://API.HOLLOWMERE.IO:8080/base", "http://api.hollowmere.io:8080"},
        {"https://Images.Hollowmere.Io/x.png", "https://images.hollowmere.io:443"},
    };
    for (const Case& c : cases) {
        UrlOrigin got = url_origin(c.url);
        EXPECT_EQ(got.scheme + "://" + got.host + ":" + got.port, c.origin) << c.url;
    }
}

}  // namespace
}  // namespace hml::support
