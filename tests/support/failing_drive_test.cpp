#include "support/failing_drive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "support/temp_dir.hpp"

namespace hml::test {
namespace {

namespace fs = std::filesystem;

// The errno of one data sync of the file through a descriptor of its own; 0 when it succeeds.
int data_sync_error(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int error = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Writes `bytes` over the start of the file, in its own blocks.
void overwrite(const fs::path& file, const std::string& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// What the failed-sync tests rely on: the drive refuses data it has no room for, says so at one sync only, and the
// cache goes on showing those bytes until a remount shows the zeros the drive holds. With room, writes land again.
TEST(FailingDrive, ASyncFailsOnceAndTheCacheHidesWhatTheDriveLost) {
    fs::path folder;
    {
        auto drive = FailingDrive::mount();
        if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
        folder = drive->root().parent_path();
        const fs::path kept = drive->root() / "kept", lost = drive->root() / "lost", later = drive->root() / "later";
        const std::string bytes(64 << 10, 'x');
        write_bytes(kept, bytes);
        ASSERT_EQ(data_sync_error(kept), 0);
        ASSERT_TRUE(drive->refuse_new_blocks());

        write_bytes(lost, bytes);
        EXPECT_EQ(data_sync_error(lost), ENOSPC);
        EXPECT_EQ(data_sync_error(lost), 0);  // said once
        EXPECT_EQ(described(read_bytes(lost)), described(bytes));
        overwrite(kept, std::string(bytes.size(), 'y'));  // its blocks are on the drive already
        EXPECT_EQ(data_sync_error(kept), 0);

        drive->make_room();
        write_bytes(later, bytes);
        EXPECT_EQ(data_sync_error(later), 0);
        ASSERT_TRUE(drive->remount());
        EXPECT_EQ(described(read_bytes(lost)), described(std::string(bytes.size(), '\0')));
        EXPECT_EQ(described(read_bytes(kept)), described(std::string(bytes.size(), 'y')));
        EXPECT_EQ(described(read_bytes(later)), described(bytes));
    }
    EXPECT_FALSE(fs::exists(folder));
    const std::string mounts = read_bytes("/proc/self/mounts");
    EXPECT_EQ(mounts.find(folder.string()), std::string::npos) << mounts;
}

}  // namespace
}  // namespace hml::test
