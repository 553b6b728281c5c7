// Twelve slots fetching a few thousand small files over connections they keep, from a server that closes them as
// real servers do: after a reply, a few milliseconds later (under a request already sent), or when idle.
#include <gtest/gtest.h>

#include "install/download/client.hpp"
#include "install/download/fixture.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using namespace std::chrono_literals;
using hml::test::HttpServer;
using hml::test::Reply;
using hml::test::SeenRequest;

constexpr int files = 3000;

std::string file_bytes(int i) {
    return test::pattern(512 + static_cast<std::size_t>(i * 37 % 3500), static_cast<unsigned>(i));
}

TEST(DownloadConnections, ManySmallFilesFromAServerThatClosesConnectionsArriveWhole) {
    hml::test::TempDir dir;
    HttpServer server;
    server.close_idle(50ms);
    server.fallback([](const SeenRequest& request) {
        int i = std::stoi(request.path.substr(3));  // "/f/<i>"
        Reply r = Reply::text(file_bytes(i));
        if (i % 7 == 0) r.close_after = 0ms;
        if (i % 11 == 0) r.close_after = 3ms;
        return r;
    });
    std::vector<DownloadItem> items;
    for (int i = 0; i < files; ++i) {
        std::string bytes = file_bytes(i);
        items.push_back({server.url("/f/" + std::to_string(i)), dir / "files" / std::to_string(i), bytes.size(),
                         Digest::sha1(test::sha1_hex(bytes))});
    }
    auto client = *support::HttpClient::create(download_client_options());
    auto result = download_items(items, client, "assets", ProgressFn(), false);
    ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
    for (int i = 0; i < files; ++i) ASSERT_EQ(hml::test::read_bytes(items[i].path), file_bytes(i)) << i;
    EXPECT_GE(server.requests().size(), static_cast<std::size_t>(files));
    // The slots kept their connections between files wherever the server did.
    EXPECT_LT(server.connections_accepted(), server.requests().size() / 2);
}

}  // namespace
}  // namespace hml::install
