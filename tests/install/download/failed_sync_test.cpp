// Downloads onto a real drive whose writes fail: the failure is said with its reason, no partial file is left that
// a next run would name by its digest alone, and the next run fetches every file anew.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/download/check.hpp"
#include "install/download/fixture.hpp"
#include "install/download/name_batches.hpp"
#include "install/download/part_lock.hpp"
#include "support/failing_drive.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;
using hml::test::FailingDrive;
using hml::test::HttpServer;
using hml::test::Reply;
using hml::test::SeenRequest;

constexpr std::size_t file_length = 64 << 10;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// `count` files of file_length bytes each, served as "/f<i>" and fetched into `folder`.
std::vector<DownloadItem> served_files(HttpServer& server, const fs::path& folder, std::size_t count) {
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "/f" + std::to_string(i);
        const std::string bytes = test::pattern(file_length, static_cast<unsigned>(i));
        server.route("GET", name, [bytes](const SeenRequest&) { return Reply::text(bytes); });
        items.push_back({server.url(name), folder / name.substr(1), bytes.size(), Digest::sha1(test::sha1_hex(bytes))});
    }
    return items;
}

// After a remount, what reached the drive: each file whole.
void expect_whole_on_the_drive(const std::vector<DownloadItem>& items, std::string_view label) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(hml::test::described(hml::test::read_bytes(items[i].path)),
                  hml::test::described(test::pattern(file_length, static_cast<unsigned>(i))))
            << label << ": " << items[i].path.filename();
    }
}

TEST(DownloadFailedSync, NoFileWhoseSyncFailedIsNamedWithoutBeingFetchedAgain) {
    struct Case {
        const char* label;
        std::size_t files;  // more than one: fetched as a list
        // Else a file whose own sync was still to come when the list stopped keeps its partial file, whose sync on
        // the next run tells whether it reached the drive.
        bool all_fetched_anew;
    };
    const Case cases[] = {
        {"one file, synced on its own", 1, true},
        {"a short list, each file synced on its own", 3, false},
        {"a list whose names wait for one sync of the drive", NameBatches::few + 8, true},
    };
    for (const Case& c : cases) {
        auto drive = FailingDrive::mount();
        if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
        const fs::path folder = drive->root() / "files";
        fs::create_directories(folder);
        HttpServer server;
        const std::vector<DownloadItem> items = served_files(server, folder, c.files);
        auto client = test::download_client();
        auto fetch = [&] {
            if (items.size() == 1) return download_file(client, items[0], [](std::uint64_t) {});
            return download_items(items, client, "assets", ProgressFn(), false);
        };
        ASSERT_TRUE(drive->refuse_new_blocks()) << c.label;

        auto first = fetch();
        ASSERT_FALSE(first) << c.label;
        EXPECT_NE(first.error().message.find("No space left on device"), std::string::npos)
            << c.label << ": " << first.error().message;
        for (const auto& item : items) EXPECT_FALSE(fs::exists(item.path)) << c.label << ": " << item.path.filename();
        if (c.all_fetched_anew) {
            EXPECT_EQ(names_in(folder), std::set<std::string>()) << c.label;
        }

        drive->make_room();
        ASSERT_TRUE(fetch()) << c.label;
        if (c.all_fetched_anew) {
            EXPECT_EQ(server.requests().size(), 2 * c.files) << c.label;
        } else {
            EXPECT_GT(server.requests().size(), c.files) << c.label;  // at least the file whose sync failed
        }
        ASSERT_TRUE(drive->remount()) << c.label;
        expect_whole_on_the_drive(items, c.label);
    }
}

// Partial files that a list left when it failed (another file's sync failed, and these were still being fetched)
// may have lost their bytes in that very writeback, which reported the loss once and to another file. The next run
// must not name them by what the cache shows: their own sync still tells.
TEST(DownloadFailedSync, PartialFilesLeftByAFailedWritebackAreFetchedAnew) {
    auto drive = FailingDrive::mount();
    if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
    const fs::path folder = drive->root() / "files";
    fs::create_directories(folder);
    HttpServer server;
    const std::vector<DownloadItem> items = served_files(server, folder, NameBatches::few + 8);
    for (std::size_t i = 0; i < items.size(); ++i) {  // whole, in the cache only
        hml::test::write_bytes(part_path(items[i].path), test::pattern(file_length, static_cast<unsigned>(i)));
    }
    ASSERT_TRUE(drive->refuse_new_blocks());
    ASSERT_GT(hml::test::fresh_sync_error(folder, true), 0) << "the drive took the bytes after all";
    drive->make_room();

    ASSERT_TRUE(download_items(items, test::download_client(), "assets", ProgressFn(), false));
    EXPECT_EQ(server.requests().size(), items.size());
    ASSERT_TRUE(drive->remount());
    expect_whole_on_the_drive(items, "left by a failed writeback");
}

// An attempt cut short leaves bytes the next one resumes from. Were they synced only through the next attempt's own
// descriptor, opened after them, a loss that another program was told of first (or that the system forgot with the
// file) would go unheard: the cache still shows them, the digest holds, and the name would stand for zeros.
TEST(DownloadFailedSync, WhatAFailedAttemptLeftReachesTheDriveBeforeTheNextResumesFromIt) {
    auto drive = FailingDrive::mount();
    if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
    const fs::path folder = drive->root() / "files";
    fs::create_directories(folder);
    HttpServer server;
    const std::string bytes = test::pattern(file_length, 3);
    std::atomic<int> asked{0};
    server.route("GET", "/f", [&](const SeenRequest&) {
        Reply reply = Reply::text(bytes);
        reply.honour_range = true;
        if (asked++ == 0) reply.cut_body_after = file_length / 2;
        return reply;
    });
    const DownloadItem item{server.url("/f"), folder / "f", bytes.size(), Digest::sha1(test::sha1_hex(bytes))};
    DownloadTuning tuning = default_tuning();
    std::string trouble;
    tuning.pause = [&](std::chrono::milliseconds, std::stop_token) {
        // Between the attempts the drive refuses what it has no room for, and another program syncs the partial file.
        if (auto refused = drive->refuse_new_blocks(); !refused) trouble = refused.error();
        if (hml::test::fresh_sync_error(part_path(item.path), false) < 0) trouble = "the partial file is gone";
        drive->make_room();
    };

    auto fetched = download_file(
        test::download_client(), item, [](std::uint64_t) {}, tuning);
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(trouble, "");
    EXPECT_EQ(asked.load(), 2) << "the second attempt resumes";
    ASSERT_TRUE(drive->remount());
    EXPECT_EQ(hml::test::described(hml::test::read_bytes(item.path)), hml::test::described(bytes));
}

// A batch is named after one sync of the drive, which must report the loss of the batch's own data even when another
// program's sync of the drive met the failed writeback first and was told of it: a sync through a descriptor opened
// after that hears nothing, and the names would stand for zeros.
TEST(DownloadFailedSync, ABatchIsNamedOnlyOnceItsOwnDataReachedTheDrive) {
    struct Case {
        const char* label;
        bool another_syncs_first;
    };
    const Case cases[] = {
        {"nobody else syncs the drive", false},
        {"another program's sync meets the failure first", true},
    };
    for (const Case& c : cases) {
        auto drive = FailingDrive::mount();
        if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
        const fs::path folder = drive->root() / "files";
        fs::create_directories(folder);
        std::vector<DownloadItem> items;
        {
            NameBatches names(NameBatches::few);
            std::vector<PartLock> parts;
            parts.reserve(NameBatches::few);
            for (std::size_t i = 0; i < NameBatches::few; ++i) {
                items.push_back({"", folder / ("f" + std::to_string(i)), file_length, std::nullopt});
                auto part = lock_part(part_path(items.back().path), std::stop_token());
                ASSERT_TRUE(part) << c.label << ": " << part.error().message;
                ASSERT_TRUE(names.batches(part->fd(), folder)) << c.label;
                ASSERT_TRUE(part->write_at(test::pattern(file_length, static_cast<unsigned>(i)), 0, false)) << c.label;
                parts.push_back(std::move(*part));
            }
            ASSERT_TRUE(drive->refuse_new_blocks()) << c.label;
            if (c.another_syncs_first) {
                ASSERT_GT(hml::test::fresh_sync_error(folder, true), 0)
                    << c.label << ": the drive took the bytes after all";
            }
            drive->make_room();
            for (std::size_t i = 0; i < parts.size(); ++i) (void)names.add(std::move(parts[i]), items[i].path);
            auto finished = names.finish();
            if (c.another_syncs_first) {
                EXPECT_FALSE(finished) << c.label;
                if (!finished) {
                    EXPECT_NE(finished.error().message.find("No space left on device"), std::string::npos)
                        << c.label << ": " << finished.error().message;
                }
            } else {
                EXPECT_TRUE(finished) << c.label << ": " << finished.error().message;
            }
        }
        ASSERT_TRUE(drive->remount()) << c.label;
        // No name may stand for bytes that did not reach the drive; without a failure, every file is named.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const bool named = fs::exists(items[i].path);
            EXPECT_EQ(named, !c.another_syncs_first) << c.label << ": " << items[i].path.filename();
            if (!named) continue;
            EXPECT_EQ(hml::test::described(hml::test::read_bytes(items[i].path)),
                      hml::test::described(test::pattern(file_length, static_cast<unsigned>(i))))
                << c.label << ": " << items[i].path.filename();
        }
        if (c.another_syncs_first) {
            EXPECT_EQ(names_in(folder), std::set<std::string>()) << c.label;
        }
    }
}

}  // namespace
}  // namespace hml::install
