// One target fetched by two downloads at once, as two copies of the launcher do after a double click: they take
// turns on its partial file, and whatever is under the target's name is exactly the file its digest names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "install/download/check.hpp"
#include "install/download/fixture.hpp"
#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {
namespace {

using namespace std::chrono_literals;
using hml::test::HttpServer;
using hml::test::Reply;
using hml::test::SeenRequest;
using hml::test::TempDir;

const std::string bytes = test::pattern(2u << 20);

constexpr std::size_t quarter_mib = 256u << 10;

// The file, served slowly enough (about a third of a second) for a second download to start 256 KiB in. With
// `hold`, the first answer stops there until the gate opens.
DownloadItem serve_slowly(HttpServer& server, const TempDir& dir, std::shared_ptr<hml::test::Gate> hold = {}) {
    server.route("GET", "/big.jar", [hold, first = std::make_shared<std::atomic<bool>>(true)](const SeenRequest&) {
        Reply r = Reply::text(bytes);
        r.honour_range = true;
        r.pace_bytes = 64u << 10;
        r.pace = 10ms;
        if (hold && first->exchange(false)) {
            r.hold = hold;
            r.hold_after_bytes = quarter_mib;
        }
        return r;
    });
    return {server.url("/big.jar"), dir / "libraries" / "big.jar", bytes.size(),
            Digest::sha256(test::sha256_hex(bytes))};
}

bool part_reaches(const DownloadItem& item, std::uintmax_t length) {
    return hml::test::wait_until(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(part_path(item.path), ec) >= length && !ec;
        },
        10s, 2ms);
}

// Compared by length and digest: a diff of two mebibytes is no help.
void expect_served_bytes(const std::filesystem::path& file) {
    std::string got = hml::test::read_bytes(file);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_EQ(test::sha256_hex(got), test::sha256_hex(bytes));
}

void expect_served_file_in_place(const HttpServer& server, const DownloadItem& item) {
    expect_served_bytes(item.path);
    EXPECT_FALSE(std::filesystem::exists(part_path(item.path)));
    EXPECT_EQ(server.requests().size(), 1u);  // the one that waited found the file in place
}

TEST(SharedPart, TwoProcessesFetchingOneFileBothSucceedWithTheServedBytes) {
    TempDir dir;
    HttpServer server;
    DownloadItem item = serve_slowly(server, dir);
    auto probe = [&](const std::string& go) {
        hml::test::ChildOptions options;
        options.argv = {HML_FETCH_PROBE,  item.url,           item.path.string(), std::to_string(*item.size),
                        item.digest->hex, (dir / go).string()};
        return hml::test::ChildProcess::start(options);
    };
    auto first = probe("go1");
    auto second = probe("go2");
    ASSERT_TRUE(first && second);
    hml::test::write_bytes(dir / "go1", "");
    ASSERT_TRUE(part_reaches(item, quarter_mib));
    hml::test::write_bytes(dir / "go2", "");
    for (auto* child : {&*first, &*second}) {
        EXPECT_EQ(child->wait_for(10s), 0) << child->stdout_text() << child->stderr_text();
        EXPECT_EQ(child->stdout_text(), "ok\n");
    }
    expect_served_file_in_place(server, item);
}

TEST(SharedPart, TwoDownloadsInOneProcessBothSucceedWithTheServedBytes) {
    TempDir dir;
    HttpServer server;
    DownloadItem item = serve_slowly(server, dir);
    auto client = test::download_client();
    auto fetch = [&] { return download_file(client, item, [](std::uint64_t) {}); };
    auto first = std::async(std::launch::async, fetch);
    ASSERT_TRUE(part_reaches(item, quarter_mib));
    auto second = fetch();
    auto first_result = first.get();
    EXPECT_TRUE(first_result) << first_result.error().code << ": " << first_result.error().message;
    EXPECT_TRUE(second) << second.error().code << ": " << second.error().message;
    expect_served_file_in_place(server, item);
}

// A writer that ignores the hold (an older copy, say) makes the file longer than what was hashed: refused.
TEST(SharedPart, AFileLongerThanWhatWasHashedIsNeverRenamed) {
    TempDir dir;
    HttpServer server;
    // The rest of the body waits for the stranger's write, so the write comes before the download's last checks.
    auto stranger_wrote = std::make_shared<hml::test::Gate>();
    DownloadItem item = serve_slowly(server, dir, stranger_wrote);
    test::RecordedPauses pauses;
    auto first = std::async(std::launch::async, [&] {
        return download_file(
            test::download_client(), item, [](std::uint64_t) {}, pauses.tuning());
    });
    ASSERT_TRUE(part_reaches(item, quarter_mib));
    {
        support::UniqueFd stranger(::open(part_path(item.path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(stranger);
        const std::string junk = test::pattern(bytes.size(), 5);
        ASSERT_EQ(::write(stranger.get(), junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    }
    stranger_wrote->open();
    auto result = first.get();
    ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
    expect_served_bytes(item.path);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(pauses.asked, std::vector<std::chrono::milliseconds>{400ms});
}

// While another holds the partial file nothing is asked or written; a stop ends the wait, and once the
// holder lets go the download goes on.
TEST(SharedPart, WaitsItsTurnAndAStopEndsTheWait) {
    TempDir dir;
    HttpServer server;
    DownloadItem item = serve_slowly(server, dir);
    std::filesystem::create_directories(item.path.parent_path());
    support::UniqueFd holder(::open(part_path(item.path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    auto client = test::download_client();

    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] {
        return download_file(
            client, item, [](std::uint64_t) {}, default_tuning(), stop.get_token());
    });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(server.requests().empty());
    stop.request_stop();
    // The holder keeps the file: only the stop can end this wait, and the limit only ends a hang.
    bool ended = waiting.wait_for(30s) == std::future_status::ready;
    if (!ended) holder.reset();  // let a stuck wait end before failing
    EXPECT_TRUE(ended);
    auto stopped = waiting.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, "cancelled");
    EXPECT_TRUE(server.requests().empty());

    auto resumed = std::async(std::launch::async, [&] { return download_file(client, item, [](std::uint64_t) {}); });
    EXPECT_EQ(resumed.wait_for(100ms), std::future_status::timeout);
    holder.reset();
    ASSERT_TRUE(resumed.get());
    expect_served_file_in_place(server, item);
}

}  // namespace
}  // namespace hml::install
