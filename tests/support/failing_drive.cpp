#include "support/failing_drive.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "support/child_process.hpp"
#include "support/digest_hex.hpp"
#include "support/system_tool.hpp"
#include "support/temp_dir.hpp"

namespace hml::test {
namespace fs = std::filesystem;

namespace {

// Room for a few MiB of test files beside the journal and the inode tables.
constexpr off_t image_size = 32 << 20;
// The whole image once every block is written, and a little more: a full tmpfs is made by a filler file.
constexpr const char* store_options = "size=40m,mode=0700";

// What failed, and why.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Blocks the drive sets aside for the next small files count as used when the free ones are trimmed, and so would
// still take writes once the tmpfs is full: it sets none aside.
std::expected<void, std::string> no_group_preallocation(const std::string& device) {
    const fs::path setting = fs::path("/sys/fs/ext4") / fs::path(device).filename() / "mb_group_prealloc";
    int fd = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
    bool set = fd >= 0 && ::write(fd, "0", 1) == 1;
    if (fd >= 0) ::close(fd);
    if (!set) return std::unexpected(failure("cannot write " + setting.string()));
    return {};
}

}  // namespace

std::expected<FailingDrive, std::string> FailingDrive::mount() {
    if (::geteuid() != 0) return std::unexpected("mounting a drive needs root");
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return std::unexpected("no /dev/loop-control");
    auto mkfs = system_tool("mkfs.ext4");
    auto losetup = system_tool("losetup");
    if (!mkfs) return std::unexpected(mkfs.error());
    if (!losetup) return std::unexpected(losetup.error());

    FailingDrive drive;
    std::string pattern = (fs::temp_directory_path() / "hml-failing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected("cannot make a folder for the drive");
    drive.folder_ = pattern;
    drive.store_ = drive.folder_ / "store";
    drive.root_ = drive.folder_ / "drive";
    std::error_code ec;
    fs::create_directory(drive.store_, ec);
    if (!ec) fs::create_directory(drive.root_, ec);
    if (ec) return std::unexpected("cannot make the mount points: " + ec.message());
    if (::mount("tmpfs", drive.store_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, store_options) != 0) {
        return std::unexpected(failure("cannot mount a tmpfs"));
    }
    drive.store_mounted_ = true;

    const fs::path image = drive.store_ / "drive.img";
    {
        int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(failure("cannot make the image"));
        bool sized = ::ftruncate(fd, image_size) == 0;
        ::close(fd);
        if (!sized) return std::unexpected(failure("cannot size the image"));
    }
    // Inode tables and journal made now: left for the kernel to fill in later, they would need blocks of the image
    // that the full tmpfs no longer has.
    const auto limit = std::chrono::seconds(60);
    if (auto made = run_capture(
            {*mkfs, "-q", "-F", "-b", "4096", "-E", "lazy_itable_init=0,lazy_journal_init=0", image.string()}, limit);
        !made) {
        return std::unexpected(made.error());
    }
    {
        // Every block of the image takes its place in the tmpfs; only what is trimmed later is missing again.
        int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return std::unexpected(failure("cannot open the image"));
        bool placed = ::fallocate(fd, 0, 0, image_size) == 0;
        ::close(fd);
        if (!placed) return std::unexpected(failure("cannot place the image"));
    }
    auto device = run_capture({*losetup, "--find", "--show", image.string()}, limit);
    if (!device) return std::unexpected(device.error());
    drive.loop_device_ = output_line(*device);
    const fs::path discard =
        fs::path("/sys/block") / fs::path(drive.loop_device_).filename() / "queue" / "discard_max_bytes";
    if (output_line(read_bytes(discard)) == "0") return std::unexpected("loop devices here take no discard");
    if (::mount(drive.loop_device_.c_str(), drive.root_.c_str(), "ext4", 0, nullptr) != 0) {
        return std::unexpected(failure("cannot mount ext4 from " + drive.loop_device_));
    }
    drive.mounted_ = true;
    if (auto set = no_group_preallocation(drive.loop_device_); !set) return std::unexpected(set.error());
    return drive;
}

FailingDrive::FailingDrive(FailingDrive&& other) noexcept
    : folder_(std::move(other.folder_)),
      store_(std::move(other.store_)),
      root_(std::move(other.root_)),
      loop_device_(std::move(other.loop_device_)),
      store_mounted_(std::exchange(other.store_mounted_, false)),
      mounted_(std::exchange(other.mounted_, false)) {
    other.folder_.clear();
    other.loop_device_.clear();
}

FailingDrive::~FailingDrive() { release(); }

std::expected<void, std::string> FailingDrive::refuse_new_blocks() {
    // A trim of the free blocks makes the loop device punch them out of the image: they take room in the tmpfs again
    // once written. The sync of the folder commits the journal first, so that blocks just freed are free by then; it
    // writes out no data that has no block yet.
    int dir = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return std::unexpected(failure("cannot open the drive"));
    fstrim_range range{0, ULLONG_MAX, 0};
    bool trimmed = ::fsync(dir) == 0 && ::ioctl(dir, FITRIM, &range) == 0;
    ::close(dir);
    if (!trimmed) return std::unexpected(failure("cannot trim the drive"));
    struct statvfs room {};
    if (::statvfs(store_.c_str(), &room) != 0) return std::unexpected(failure("cannot measure the tmpfs"));
    const off_t left = static_cast<off_t>(room.f_bavail) * static_cast<off_t>(room.f_frsize);
    int filler = ::open((store_ / "filler").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (filler < 0) return std::unexpected(failure("cannot make the filler"));
    bool filled = left == 0 || ::fallocate(filler, 0, 0, left) == 0;
    ::close(filler);
    if (!filled) return std::unexpected(failure("cannot fill the tmpfs"));
    if (::statvfs(store_.c_str(), &room) != 0 || room.f_bavail != 0) return std::unexpected("the tmpfs is not full");
    return {};
}

void FailingDrive::make_room() { ::unlink((store_ / "filler").c_str()); }

std::expected<void, std::string> FailingDrive::remount() {
    if (::umount2(root_.c_str(), 0) != 0) return std::unexpected(failure("cannot unmount the drive"));
    mounted_ = false;
    if (::mount(loop_device_.c_str(), root_.c_str(), "ext4", 0, nullptr) != 0) {
        return std::unexpected(failure("cannot mount the drive again"));
    }
    mounted_ = true;
    return no_group_preallocation(loop_device_);
}

void FailingDrive::release() {
    // A drive some file keeps busy is still detached: it goes, and then its loop device, once that file is closed.
    if (mounted_ && ::umount2(root_.c_str(), 0) != 0) ::umount2(root_.c_str(), MNT_DETACH);
    mounted_ = false;
    if (!loop_device_.empty()) {
        if (auto losetup = system_tool("losetup")) {
            (void)run_capture({*losetup, "--detach", loop_device_}, std::chrono::seconds(60));
        }
        loop_device_.clear();
    }
    if (store_mounted_ && ::umount2(store_.c_str(), 0) != 0) ::umount2(store_.c_str(), MNT_DETACH);
    store_mounted_ = false;
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

int fresh_sync_error(const fs::path& path, bool whole_drive) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int error = (whole_drive ? ::syncfs(fd) : ::fsync(fd)) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::string described(std::string_view bytes) {
    const bool zeros = bytes.find_first_not_of('\0') == std::string_view::npos;
    return std::to_string(bytes.size()) + " bytes, " + (zeros ? "all zero" : "sha1 " + sha1_hex(bytes));
}

}  // namespace hml::test
