/*
 * Checks how a player's skin is fetched by name and turned into a PNG data URL. Each test gives
 * the local server one reply and looks at the optional result: a URL, or nothing for a bad name,
 * size, signature, status or connection. The size limit is tested with and without an announced
 * length, because the two are noticed at different moments.
 */
#include <gtest/gtest.h>

#include "backend/build_api_client.hpp"
#include "backend/png_data_url.hpp"
#include "backend/skins.hpp"
#include "support/digest.hpp"
#include "support/http_server.hpp"

namespace hml::backend {
namespace {

using namespace std::chrono_literals;
using test::HttpServer;
using test::Reply;

const std::string signature("\x89PNG\r\n\x1a\n", 8);

// Only the first eight bytes and the size matter here, so the rest is filler. The size must be at
// least 8, or the unsigned subtraction wraps round.
std::string png_of(std::size_t size) { return signature + std::string(size - signature.size(), 'p'); }

Reply image(std::string body) {
    Reply r;
    r.headers = {{"Content-Type", "image/png"}};
    r.body = std::move(body);
    return r;
}

// No Content-Length: the body ends when the connection closes.
Reply unannounced(const std::string& body) {
    Reply r;
    r.raw = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + body;
    return r;
}

class PlayerSkin : public testing::Test {
  protected:
    std::optional<std::string> ask(std::string_view name, Reply reply) {
        server.route("GET", "/v1/skins/" + std::string(name), [reply](const auto&) { return reply; });
        return player_skin(context, name);
    }

    HttpServer server;
    // Members are initialised in the order they are declared, so server must stand before context.
    // The two extra slashes must not reach the request, whose path begins with a single one.
    core::ApiContext context = core::new_api_context(build_api_client(), server.url() + "//");
};

TEST_F(PlayerSkin, NamesThatBreakTheRuleSendNothing) {
    // A name has at most 16 ASCII letters, digits or underscores; the second one here has 17. A
    // slash or percent sign would change the path of the request.
    for (std::string name : {"", "a234567890123456x", "a-b", "a b", "a.b", "\xD0\x96ohn", "a/b", "a%41"}) {
        EXPECT_EQ(player_skin(context, name), std::nullopt) << name;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(ask("Az09_Az09_Az09_x", image(png_of(64))));  // 16 characters
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/skins/Az09_Az09_Az09_x");
    EXPECT_FALSE(server.requests()[0].header("Authorization"));
}

TEST_F(PlayerSkin, SizeAndSignatureTable) {
    Reply html = Reply::text("<!doctype html><html></html>");
    Reply missing = image(png_of(64));
    missing.status = 404;
    struct Case {
        const char* what;
        Reply reply;
        bool accepted;
    };
    // The limit of 65536 bytes is inclusive. The bytes decide the format: the JPEG is refused
    // although its header says image/png, and the bare signature passes.
    const Case cases[] = {
        {"exactly the limit", image(png_of(65536)), true},
        {"one past the limit", image(png_of(65537)), false},
        {"the limit, unannounced", unannounced(png_of(65536)), true},
        {"one past, unannounced", unannounced(png_of(65537)), false},
        {"far past, unannounced", unannounced(png_of(4 << 20)), false},
        {"the signature alone", image(signature), true},
        {"seven bytes", image(signature.substr(0, 7)), false},
        {"a JPEG", image("\xFF\xD8\xFF\xE0" + std::string(60, 'j')), false},
        {"an HTML page", html, false},
        {"a 404 with a PNG body", missing, false},
    };
    for (const auto& c : cases) {
        auto url = ask("Steve", c.reply);
        EXPECT_EQ(url.has_value(), c.accepted) << c.what;
    }
    // Eight bytes make three base64 groups, the last with two bytes, hence 12 characters with one
    // = at the end.
    EXPECT_EQ(ask("Steve", image(signature)), "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(ask("Steve", image(png_of(65536))), "data:image/png;base64," + support::base64_encode(png_of(65536)));
}

TEST_F(PlayerSkin, AnAnnouncedLengthOverTheLimitIsRefusedUnread) {
    Reply held = image(png_of(65537));
    held.cut_body_after = 0;  // the body would never come
    held.stall_after_cut = 120s;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("Steve", held), std::nullopt);
    // Reading would last until the client's total time-out (10 s); a loaded machine still refuses well before.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_F(PlayerSkin, NoReplyGivesNull) {
    core::ApiContext nowhere = core::new_api_context(build_api_client(), "http://127.0.0.1:1");
    EXPECT_EQ(player_skin(nowhere, "Steve"), std::nullopt);
    Reply cut = image(png_of(100));
    // Half of the announced 100 bytes arrive. They begin with a good signature, but an incomplete
    // body is a failure and not a shorter image.
    cut.cut_body_after = 50;
    EXPECT_EQ(ask("Steve", cut), std::nullopt);
}

}  // namespace
}  // namespace hml::backend
