/*
 * Checks with one table which addresses is_trusted_update_source accepts: https ones, and plain
 * http only when the host is this machine.
 */
#include "update/update_source.hpp"

#include <gtest/gtest.h>

namespace hml::update {
namespace {

TEST(UpdateSource, HttpsOrThisMachineOnly) {
    struct Case {
        const char* url;
        bool trusted;
    };
    // The lookalike hosts show that the whole host is compared, not its beginning. Text before an
    // "@" is user information, so the real host there is the part after it.
    const Case cases[] = {
        {"https://api.example.net", true},
        {"HTTPS://api.example.net:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.9.9.9", true},
        {"http://localhost:3000", true},
        {"http://LocalHost", true},
        {"http://[::1]:9000", true},
        {"http://api.example.net", false},
        {"http://10.0.0.1", false},
        {"http://127.0.0.1.example.net", false},
        {"http://127.0.0.1@example.net", false},
        {"http://localhost.example.net", false},
        {"ftp://127.0.0.1", false},
        {"file:///tmp/x", false},
        {"", false},
        {"not a url", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_trusted_update_source(c.url), c.trusted) << c.url;
}

}  // namespace
}  // namespace hml::update
