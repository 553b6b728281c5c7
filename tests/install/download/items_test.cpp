// Lists of files: what is already current, the slots, the first failure, shared targets and the reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "install/download/check.hpp"
#include "install/download/fixture.hpp"
#include "install/download/name_batches.hpp"
#include "support/disk_trace.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using namespace std::chrono_literals;
using hml::test::HttpServer;
using hml::test::Reply;
using hml::test::SeenRequest;
using hml::test::TempDir;

struct Recorder {
    std::mutex mutex;
    std::vector<Progress> reports;
    ProgressFn fn() {
        return ProgressFn([this](Progress p) {
            std::lock_guard lock(mutex);
            reports.push_back(std::move(p));
        });
    }
};

// Files "/f<i>" of `length` bytes each, served with Range honoured.
std::vector<DownloadItem> serve_files(HttpServer& server, const TempDir& dir, int count, std::size_t length,
                                      bool with_size = true) {
    std::vector<DownloadItem> items;
    for (int i = 0; i < count; ++i) {
        std::string name = "/f" + std::to_string(i);
        std::string bytes = test::pattern(length, static_cast<unsigned>(i));
        server.route("GET", name, [bytes](const SeenRequest&) {
            Reply r = Reply::text(bytes);
            r.honour_range = true;
            return r;
        });
        items.push_back({server.url(name), dir / "files" / name.substr(1),
                         with_size ? std::optional<std::uint64_t>(length) : std::nullopt,
                         Digest::sha1(test::sha1_hex(bytes))});
    }
    return items;
}

TEST(DownloadItems, EmptyListReportsOnlyTheVerifyStageUnderRepair) {
    auto client = test::download_client();
    Recorder plain, repair;
    EXPECT_TRUE(download_items({}, client, "assets", plain.fn(), false));
    EXPECT_TRUE(download_items({}, client, "assets", repair.fn(), true));
    EXPECT_TRUE(plain.reports.empty());
    EXPECT_EQ(repair.reports, (std::vector<Progress>{{"verify", 0, 0, ""}}));
}

TEST(DownloadItems, FetchesMissingFilesThenFindsThemCurrent) {
    TempDir dir;
    HttpServer server;
    auto items = serve_files(server, dir, 30, 3000);
    auto client = test::download_client();
    Recorder first;
    ASSERT_TRUE(download_items(items, client, "libraries", first.fn(), false));
    EXPECT_EQ(server.requests().size(), 30u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(hml::test::read_bytes(items[i].path), test::pattern(3000, static_cast<unsigned>(i)));
    }
    ASSERT_GE(first.reports.size(), 2u);
    EXPECT_EQ(first.reports.front(), (Progress{"libraries", 0, 90000, ""}));
    EXPECT_EQ(first.reports.back(), (Progress{"libraries", 90000, 90000, ""}));
    for (const auto& p : first.reports) EXPECT_LE(p.done, p.total);

    Recorder again;
    ASSERT_TRUE(download_items(items, client, "libraries", again.fn(), false));
    EXPECT_EQ(server.requests().size(), 30u);  // not one request more
    EXPECT_TRUE(again.reports.empty());
}

TEST(DownloadItems, WrongContentOfTheRightSizeIsCurrentOnlyWithoutRepair) {
    TempDir dir;
    HttpServer server;
    auto items = serve_files(server, dir, 2, 1000);
    hml::test::write_bytes(items[0].path, std::string(1000, 'x'));
    hml::test::write_bytes(items[1].path, test::pattern(1000, 1));
    auto client = test::download_client();
    Recorder plain, repair;
    ASSERT_TRUE(download_items(items, client, "mods", plain.fn(), false));
    EXPECT_TRUE(server.requests().empty());
    ASSERT_TRUE(download_items(items, client, "mods", repair.fn(), true));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/f0");
    EXPECT_EQ(hml::test::read_bytes(items[0].path), test::pattern(1000, 0));
    EXPECT_EQ(repair.reports.front(), (Progress{"verify", 0, 0, ""}));
    EXPECT_EQ(repair.reports[1], (Progress{"mods", 0, 1000, ""}));
    EXPECT_EQ(repair.reports.back(), (Progress{"mods", 1000, 1000, ""}));
}

// A plain run trusts a file by its stat alone: its name reached the drive only after its data, so zeros of the right
// size are not a power cut's leftover and are left to Repair. An empty file of unknown size is never one the launcher
// fetched whole, and costs no read to tell.
TEST(DownloadItems, APlainCheckTrustsTheSizeAndRepairTheDigest) {
    struct Case {
        const char* what;
        std::string served;
        std::string on_disk;
        bool with_size, with_digest;
        bool fetched_plain, fetched_by_repair;
    };
    const std::string jar = test::pattern(9000, 3);
    std::string tail_zeros = jar;
    std::fill(tail_zeros.end() - 4096, tail_zeros.end(), '\0');
    const Case cases[] = {
        {"empty, no size", jar, "", false, false, true, true},
        {"empty, no size, a digest", jar, "", false, true, true, true},
        {"empty and meant to be", "", "", true, true, false, false},
        {"zeros of the size", jar, std::string(jar.size(), '\0'), true, true, false, true},
        {"zeros at its end", jar, tail_zeros, true, true, false, true},
        {"zeros, no size, no digest", jar, std::string(jar.size(), '\0'), false, false, false, false},
        {"zeros that are its bytes", std::string(jar.size(), '\0'), std::string(jar.size(), '\0'), true, true, false,
         false},
        {"whole", jar, jar, true, true, false, false},
        {"whole, no size, no digest", jar, jar, false, false, false, false},
    };
    for (const auto& c : cases) {
        for (bool repair : {false, true}) {
            TempDir dir;
            HttpServer server;
            server.route("GET", "/f", [&](const SeenRequest&) { return Reply::text(c.served); });
            DownloadItem item{server.url("/f"), dir / "f.jar", std::nullopt, std::nullopt};
            if (c.with_size) item.size = c.served.size();
            if (c.with_digest) item.digest = Digest::sha1(test::sha1_hex(c.served));
            hml::test::write_bytes(item.path, c.on_disk);
            ASSERT_TRUE(download_items({item}, test::download_client(), "libraries", ProgressFn(), repair)) << c.what;
            const bool fetched = repair ? c.fetched_by_repair : c.fetched_plain;
            EXPECT_EQ(server.requests().size(), fetched ? 1u : 0u) << c.what << (repair ? ", repair" : ", plain");
            EXPECT_EQ(hml::test::read_bytes(item.path), fetched ? c.served : c.on_disk) << c.what;
        }
    }
}

// More files than may wait for one batch: each batch is named only after its data is on the drive, the batches share
// their syncs, and every name is on the drive once the list returns.
TEST(DownloadItems, ALongListNamesEachBatchAfterItsDataIsOnTheDrive) {
    TempDir dir;
    HttpServer server;
    auto items = serve_files(server, dir, static_cast<int>(NameBatches::most_held) + 44, 100);
    test::DiskTraceRecorder disk({});
    ASSERT_TRUE(download_items(items, test::download_client(), "assets", ProgressFn(), false));
    EXPECT_EQ(disk.faults(), std::vector<std::string>{});
    EXPECT_EQ(disk.names_not_on_the_drive(), std::vector<std::string>{});
    EXPECT_EQ(disk.count(support::DiskStep::rename), items.size());
    EXPECT_EQ(disk.count(support::DiskStep::sync_data), 0u);
    // At least a batch, then the names; a batch holds at least `few` files but the last.
    EXPECT_GE(disk.count(support::DiskStep::sync_drive), 2u);
    EXPECT_LE(disk.count(support::DiskStep::sync_drive), items.size() / NameBatches::few + 2);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(hml::test::read_bytes(items[i].path), test::pattern(100, static_cast<unsigned>(i)));
    }
}

TEST(DownloadItems, WithoutSizesEveryReportIsZeroOfZero) {
    TempDir dir;
    HttpServer server;
    auto items = serve_files(server, dir, 3, 500, false);
    Recorder recorder;
    ASSERT_TRUE(download_items(items, test::download_client(), "neoforge", recorder.fn(), false));
    ASSERT_GE(recorder.reports.size(), 2u);
    for (const auto& p : recorder.reports) EXPECT_EQ(p, (Progress{"neoforge", 0, 0, ""}));
}

TEST(DownloadItems, TwoItemsWithOneTargetAreFetchedOnce) {
    TempDir dir;
    HttpServer server;
    auto items = serve_files(server, dir, 1, 800);
    DownloadItem twin = items[0];
    twin.path = dir / "files" / "." / "f0";  // the same file, spelt otherwise
    items.push_back(twin);
    Recorder recorder;
    ASSERT_TRUE(download_items(items, test::download_client(), "assets", recorder.fn(), false));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(recorder.reports.back(), (Progress{"assets", 800, 800, ""}));
}

// One file cut twice and resumed twice, another resumed from what an earlier run left: with a report after every
// piece, no report counts more than the files hold on disk, none goes back, and the last is the whole.
TEST(DownloadItems, ProgressAfterResumesNeverPassesTheBytesOnDisk) {
    TempDir dir;
    HttpServer server;
    const std::string cut_twice = test::pattern(30000, 1), left_over = test::pattern(20000, 2);
    std::atomic<int> asked{0};
    server.route("GET", "/cut", [&](const SeenRequest&) {
        int n = asked++;
        Reply r = Reply::text(cut_twice);
        r.honour_range = n > 0;
        if (n < 2) r.cut_body_after = 10000;
        return r;
    });
    server.route("GET", "/left", [&](const SeenRequest&) {
        Reply r = Reply::text(left_over);
        r.honour_range = true;
        return r;
    });
    std::vector<DownloadItem> items = {
        {server.url("/cut"), dir / "cut.bin", cut_twice.size(), Digest::sha1(test::sha1_hex(cut_twice))},
        {server.url("/left"), dir / "left.bin", left_over.size(), Digest::sha1(test::sha1_hex(left_over))},
    };
    hml::test::write_bytes(part_path(items[1].path), left_over.substr(0, 8000));
    // The partial file first: once it is renamed the target holds the same bytes.
    auto on_disk = [&] {
        std::uint64_t sum = 0;
        for (const auto& item : items) {
            std::error_code ec;
            auto length = std::filesystem::file_size(part_path(item.path), ec);
            if (ec) length = std::filesystem::file_size(item.path, ec);
            if (!ec) sum += length;
        }
        return sum;
    };
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // (done, on disk) of each report
    ProgressFn progress([&](Progress p) {
        std::uint64_t disk = on_disk();
        std::lock_guard lock(mutex);
        seen.emplace_back(p.done, disk);
    });
    test::RecordedPauses pauses;
    DownloadTuning tuning = pauses.tuning();
    auto ticks = std::make_shared<std::atomic<int>>(0);
    tuning.clock = [ticks] { return std::chrono::steady_clock::time_point(100ms * ++*ticks); };  // every piece reports

    ASSERT_TRUE(download_items(items, test::download_client(), "mods", progress, false, tuning));
    EXPECT_EQ(asked.load(), 3);
    EXPECT_EQ(hml::test::read_bytes(items[0].path), cut_twice);
    ASSERT_GE(seen.size(), 4u);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {  // the last one is the list's closing report
        EXPECT_LE(seen[i].first, seen[i].second) << "report " << i;
        if (i > 0) {
            EXPECT_GE(seen[i].first, seen[i - 1].first) << "report " << i;
        }
    }
    EXPECT_EQ(seen.back().first, 50000u);
}

TEST(DownloadItems, NeverMoreThanTwelveTransfersAtOnce) {
    TempDir dir;
    HttpServer server;
    std::atomic<int> now{0}, most{0}, asked{0};
    std::mutex mutex;
    std::condition_variable full;
    std::vector<DownloadItem> items;
    for (int i = 0; i < 40; ++i) items.push_back({server.url("/slow"), dir / std::to_string(i), 4, std::nullopt});
    server.route("GET", "/slow", [&](const SeenRequest&) {
        ++asked;
        int in_flight = ++now;
        for (int seen = most.load(); in_flight > seen && !most.compare_exchange_weak(seen, in_flight);) {
        }
        {
            // Held until twelve are in flight, or until the last ones have come, so the slots show when they are
            // all used; the limit only ends a hang.
            std::unique_lock lock(mutex);
            full.wait_for(lock, 30s, [&] { return now.load() >= 12 || asked.load() == 40; });
            full.notify_all();
        }
        --now;
        return Reply::text("abcd");
    });
    auto patient = *support::HttpClient::create({.user_agent = "t", .connect_timeout = 10s, .read_timeout = 60s});
    ASSERT_TRUE(download_items(items, patient, "assets", ProgressFn(), false));
    EXPECT_EQ(server.requests().size(), 40u);
    EXPECT_EQ(most.load(), 12);
    EXPECT_LE(server.connections_accepted(), 12u);
}

// One failing download among fifty: the list fails with its error at once, the others stop where they are, and a
// later run resumes them from their partial files.
TEST(DownloadItems, FirstFailureAbandonsTheRestWhichResumeLater) {
    TempDir dir;
    HttpServer server;
    std::atomic<bool> healthy{false};
    std::mutex mutex;
    int asked = 0;
    std::string failing;
    std::vector<DownloadItem> items;
    const std::string bytes = test::pattern(4000);
    for (int i = 0; i < 50; ++i) {
        std::string name = "/f" + std::to_string(i);
        items.push_back({server.url(name), dir / name.substr(1), bytes.size(), Digest::sha1(test::sha1_hex(bytes))});
        server.route("GET", name, [&, name](const SeenRequest&) {
            {
                // The sixth file asked for fails: pending files start in the order their checks ended.
                std::lock_guard lock(mutex);
                if (++asked == 6) failing = name;
                if (name == failing && !healthy) return Reply::text("nope", 404);
            }
            Reply r = Reply::text(bytes);
            r.honour_range = true;
            if (!healthy) {
                r.cut_body_after = 1000;  // the rest comes very slowly: it never ends by itself
                r.stall_after_cut = 120s;
            }
            return r;
        });
    }
    test::RecordedPauses pauses;
    auto started = std::chrono::steady_clock::now();
    // A read time-out far longer than the test: the stalled downloads end only by being abandoned.
    auto patient = *support::HttpClient::create({.user_agent = "t", .connect_timeout = 10s, .read_timeout = 300s});
    auto result = download_items(items, patient, "mods", ProgressFn(), false, pauses.tuning());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // the stalled ones would take 120 s
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), core::error_new("download", "HTTP 404 Not Found: " + server.url(failing)));
    auto first_run = server.requests().size();
    // One request per slot, plus the failing file's two retries: no slot took another file after the failure.
    // The sixth request failed, so at least eight were made.
    EXPECT_LE(first_run, 12u + 2u);
    EXPECT_GE(first_run, 6u + 2u);

    healthy = true;
    ASSERT_TRUE(download_items(items, test::download_client(), "mods", ProgressFn(), false));
    int resumed = 0;
    auto seen = server.requests();
    for (std::size_t r = first_run; r < seen.size(); ++r) resumed += seen[r].header("Range") == "bytes=1000-";
    EXPECT_GE(resumed, 1);
    for (const auto& item : items) EXPECT_EQ(hml::test::read_bytes(item.path), bytes);
}

}  // namespace
}  // namespace hml::install
