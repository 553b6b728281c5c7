#include "support/fuse_drive.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <vector>

#include "support/child_process.hpp"
#include "support/system_tool.hpp"

namespace hml::test {
namespace fs = std::filesystem;

namespace {

// What makes each format's image and what mounts it.
struct FormatTools {
    std::string name;
    std::string make;
    std::vector<std::string> make_options;
    std::string mount;
};

FormatTools tools_of(FuseFormat format) {
    switch (format) {
        case FuseFormat::exfat:
            return {"exfat", "mkfs.exfat", {}, "mount.exfat-fuse"};
        case FuseFormat::ntfs:
            // -F: an image is not a block device; -Q: no zeroing of the whole image
            return {"ntfs", "mkntfs", {"-F", "-Q"}, "mount.ntfs-3g"};
    }
    return {};
}

}  // namespace

std::expected<FuseDrive, std::string> FuseDrive::mount(FuseFormat format, const std::string& options) {
    if (::geteuid() != 0) return std::unexpected("mounting a drive needs root");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return std::unexpected("no /dev/fuse");
    const FormatTools tools = tools_of(format);
    auto mkfs = system_tool(tools.make);
    auto losetup = system_tool("losetup");
    auto mount_fuse = system_tool(tools.mount);
    if (!mkfs) return std::unexpected(mkfs.error());
    if (!losetup) return std::unexpected(losetup.error());
    if (!mount_fuse) return std::unexpected(mount_fuse.error());

    FuseDrive drive;
    std::string pattern = (fs::temp_directory_path() / ("hml-" + tools.name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected("cannot make a folder for the drive");
    drive.folder_ = pattern;
    const fs::path image = drive.folder_ / "drive.img";
    drive.root_ = drive.folder_ / "drive";
    std::error_code ec;
    fs::create_directory(drive.root_, ec);
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, 64u << 20, ec);  // sparse: costs only what is written
    if (ec) return std::unexpected("cannot make the image: " + ec.message());

    const auto limit = std::chrono::seconds(60);
    std::vector<std::string> make{*mkfs};
    make.insert(make.end(), tools.make_options.begin(), tools.make_options.end());
    make.push_back(image.string());
    if (auto made = run_capture(make, limit); !made) return std::unexpected(made.error());
    // The servers want a block device, not a file, as a player's drive is
    auto device = run_capture({*losetup, "--find", "--show", image.string()}, limit);
    if (!device) return std::unexpected(device.error());
    drive.loop_device_ = output_line(*device);
    std::vector<std::string> argv{*mount_fuse};
    if (!options.empty()) argv.insert(argv.end(), {"-o", options});
    argv.insert(argv.end(), {drive.loop_device_, drive.root_.string()});
    if (auto mounted = run_capture(argv, limit); !mounted) return std::unexpected(mounted.error());
    drive.mounted_ = true;
    return drive;
}

std::expected<DeviceCounts, std::string> FuseDrive::device_counts() const {
    const fs::path block = fs::path("/sys/block") / fs::path(loop_device_).filename();
    // Without a write cache the kernel drops every flush before the device, and none is counted.
    std::string cache;
    std::getline(std::ifstream(block / "queue" / "write_cache"), cache);
    if (cache != "write back") return std::unexpected(loop_device_ + " passes no flushes on (" + cache + ")");
    // The fields of Documentation/block/stat.rst: writes are the fifth, flushes the sixteenth (Linux 5.5 on).
    std::ifstream stat(block / "stat");
    std::vector<std::uint64_t> fields;
    for (std::uint64_t field = 0; stat >> field;) fields.push_back(field);
    if (fields.size() < 16) return std::unexpected("the kernel counts no flushes of " + loop_device_);
    return DeviceCounts{fields[4], fields[15]};
}

FuseDrive::FuseDrive(FuseDrive&& other) noexcept
    : folder_(std::move(other.folder_)),
      root_(std::move(other.root_)),
      loop_device_(std::move(other.loop_device_)),
      mounted_(other.mounted_) {
    other.folder_.clear();
    other.loop_device_.clear();
    other.mounted_ = false;
}

FuseDrive::~FuseDrive() { release(); }

void FuseDrive::release() {
    const auto limit = std::chrono::seconds(60);
    if (mounted_) {
        // Unmounting ends the FUSE daemon; a lazy unmount still detaches a drive that some file keeps busy.
        if (auto umount = system_tool("umount")) {
            if (!run_capture({*umount, root_.string()}, limit))
                (void)run_capture({*umount, "-l", root_.string()}, limit);
        }
        mounted_ = false;
    }
    if (!loop_device_.empty()) {
        if (auto losetup = system_tool("losetup")) (void)run_capture({*losetup, "--detach", loop_device_}, limit);
        loop_device_.clear();
    }
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

}  // namespace hml::test
