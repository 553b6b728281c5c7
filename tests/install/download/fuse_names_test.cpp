// Lists long enough to share one sync of the drive, put on real FUSE drives: there the kernel answers that sync
// without the file system's server syncing anything, so what reaches the drive is counted under the server, at the
// loop device it writes to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "install/download/check.hpp"
#include "install/download/engine.hpp"
#include "install/download/fixture.hpp"
#include "install/download/name_batches.hpp"
#include "install/download/part_lock.hpp"
#include "support/durable.hpp"
#include "support/fuse_drive.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using hml::test::DeviceCounts;
using hml::test::FuseDrive;
using hml::test::FuseFormat;
using hml::test::HttpServer;
using hml::test::Reply;
using hml::test::SeenRequest;

// The drive's flush count when each partial file was last written and when it was renamed onto its target, read as
// the steps are traced. A count read after a step may include a flush that came just after it, never one before.
class FlushesAroundNames {
  public:
    explicit FlushesAroundNames(const FuseDrive& drive)
        : drive_(drive), trace_([this](const support::DiskEvent& event) { hear(event); }) {
        support::set_disk_trace(&trace_);
    }
    FlushesAroundNames(const FlushesAroundNames&) = delete;
    FlushesAroundNames& operator=(const FlushesAroundNames&) = delete;
    ~FlushesAroundNames() { support::set_disk_trace(nullptr); }

    // The files on the drive renamed with no flush of it since their last write: a power cut could leave the name
    // with none of its bytes. Also what could not be counted.
    std::vector<std::string> faults() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> faults = unread_;
        for (const auto& [part, renamed] : renamed_) {
            auto written = last_write_.find(part);
            if (written == last_write_.end() || renamed.second <= written->second) {
                faults.push_back(renamed.first.string() + " was named before a flush of the drive");
            }
        }
        return faults;
    }
    std::size_t renamed() const {
        std::lock_guard lock(mutex_);
        return renamed_.size();
    }
    // The count at the latest rename.
    std::uint64_t flushes_at_last_name() const {
        std::lock_guard lock(mutex_);
        return last_name_;
    }

  private:
    void hear(const support::DiskEvent& event) {
        if (event.step != support::DiskStep::write && event.step != support::DiskStep::rename) return;
        if (!event.path.string().starts_with(drive_.root().string())) return;
        auto counts = drive_.device_counts();
        std::lock_guard lock(mutex_);
        if (!counts) {
            unread_.push_back(counts.error());
        } else if (event.step == support::DiskStep::write) {
            last_write_[event.path] = counts->flushes;
        } else {
            renamed_[event.path] = {event.to, counts->flushes};
            last_name_ = std::max(last_name_, counts->flushes);
        }
    }

    const FuseDrive& drive_;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::uint64_t> last_write_;
    std::map<std::filesystem::path, std::pair<std::filesystem::path, std::uint64_t>> renamed_;
    std::uint64_t last_name_ = 0;
    std::vector<std::string> unread_;
    support::DiskTrace trace_;
};

// Files "/f<i>" served with Range honoured, each of its own bytes, to `folder`.
std::vector<DownloadItem> serve_files(HttpServer& server, const std::filesystem::path& folder, std::size_t count) {
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "/f" + std::to_string(i);
        const std::string bytes = test::pattern(6000, static_cast<unsigned>(i));
        server.route("GET", name, [bytes](const SeenRequest&) {
            Reply r = Reply::text(bytes);
            r.honour_range = true;
            return r;
        });
        items.push_back({server.url(name), folder / name.substr(1), bytes.size(), Digest::sha1(test::sha1_hex(bytes))});
    }
    return items;
}

struct DriveCase {
    FuseFormat format;
    const char* name;
};

std::expected<std::pair<FuseDrive, DeviceCounts>, std::string> mounted(FuseFormat format) {
    auto drive = FuseDrive::mount(format);
    if (!drive) return std::unexpected(drive.error());
    auto counts = drive->device_counts();
    if (!counts) return std::unexpected(counts.error());
    return std::pair{std::move(*drive), *counts};
}

void PrintTo(const DriveCase& drive, std::ostream* out) { *out << drive.name; }

class FuseNames : public testing::TestWithParam<DriveCase> {};

// One batch of names, as many as share a sync of a local drive: on a FUSE drive each file is flushed to it before
// its name, and the folder after the names.
TEST_P(FuseNames, EachFileReachesTheDriveBeforeItsName) {
    auto drive = mounted(GetParam().format);
    if (!drive) GTEST_SKIP() << "no " << GetParam().name << " drive here: " << drive.error();
    auto& [fuse, before] = *drive;
    HttpServer server;
    auto items = serve_files(server, fuse.root() / "assets", NameBatches::few + 8);
    FlushesAroundNames flushes(fuse);
    ASSERT_TRUE(download_items(items, test::download_client(), "assets", ProgressFn(), false));

    EXPECT_EQ(flushes.faults(), std::vector<std::string>{});
    EXPECT_EQ(flushes.renamed(), items.size());
    auto after = fuse.device_counts();
    ASSERT_TRUE(after) << after.error();
    // Files synced side by side may share a flush, so the flushes are not counted against the files: each file's own
    // flush between its last write and its name is what the trace checks.
    EXPECT_GT(after->flushes, before.flushes);
    EXPECT_GT(after->flushes, flushes.flushes_at_last_name()) << "the names were not synced";
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(hml::test::read_bytes(items[i].path), test::pattern(6000, static_cast<unsigned>(i)));
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, FuseNames,
                         testing::Values(DriveCase{FuseFormat::exfat, "exfat"}, DriveCase{FuseFormat::ntfs, "ntfs"}),
                         [](const testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

// One list across two drives: a full batch on the local drive, which one sync of that drive covers, then a few files
// on the FUSE drive. Their folder still gets its own sync, which that of the local drive does not stand for.
TEST(FuseNames, AListAcrossTwoDrivesSyncsTheFuseFoldersToo) {
    auto drive = mounted(FuseFormat::exfat);
    if (!drive) GTEST_SKIP() << "no exfat drive here: " << drive.error();
    auto& fuse = drive->first;
    test::TempDir local;
    std::vector<std::filesystem::path> targets;
    for (std::size_t i = 0; i < NameBatches::most_held; ++i) targets.push_back(local / ("f" + std::to_string(i)));
    for (int i = 0; i < 3; ++i) targets.push_back(fuse.root() / "mods" / ("m" + std::to_string(i)));
    std::filesystem::create_directories(fuse.root() / "mods");

    FlushesAroundNames flushes(fuse);
    NameBatches names(targets.size());
    for (const auto& target : targets) {
        auto part = lock_part(part_path(target), std::stop_token());
        ASSERT_TRUE(part) << part.error().message;
        const bool batched = names.batches(part->fd(), target.parent_path());  // as the engine asks, before writing
        ASSERT_TRUE(part->write_at(target.filename().string(), 0, !batched));
        ASSERT_TRUE(names.add(std::move(*part), target));
    }
    ASSERT_TRUE(names.finish());

    EXPECT_EQ(flushes.faults(), std::vector<std::string>{});
    EXPECT_EQ(flushes.renamed(), 3u);
    auto after = fuse.device_counts();
    ASSERT_TRUE(after) << after.error();
    EXPECT_GT(after->flushes, flushes.flushes_at_last_name()) << "the names on the FUSE drive were not synced";
    for (const auto& target : targets) EXPECT_EQ(hml::test::read_bytes(target), target.filename().string());
}

}  // namespace
}  // namespace hml::install
