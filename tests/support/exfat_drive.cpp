/*
 * Builds a throwaway exFAT drive from a temporary folder, an image file in it, a loop device over
 * the image and a FUSE mount on top. Root rights, the FUSE device and the tools are checked before
 * anything is made. From then on the object records each piece as it comes to exist, so release
 * can take down a half-built drive as well as a finished one, in reverse order.
 */
#include "support/exfat_drive.hpp"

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

std::expected<ExfatDrive, std::string> ExfatDrive::mount(const std::string& options) {
    if (::geteuid() != 0) return std::unexpected("mounting a drive needs root");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return std::unexpected("no /dev/fuse");
    auto mkfs = system_tool("mkfs.exfat");
    auto losetup = system_tool("losetup");
    auto mount_fuse = system_tool("mount.exfat-fuse");
    if (!mkfs) return std::unexpected(mkfs.error());
    if (!losetup) return std::unexpected(losetup.error());
    if (!mount_fuse) return std::unexpected(mount_fuse.error());

    // Every return below destroys or moves from this object, so a failure at any step undoes just
    // the steps recorded so far.
    ExfatDrive drive;
    // mkdtemp replaces the X characters in place, so the string must be writable. folder_ is set
    // only on success, so there is nothing to remove otherwise.
    std::string pattern = (fs::temp_directory_path() / "hml-exfat-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected("cannot make a folder for the drive");
    drive.folder_ = pattern;
    const fs::path image = drive.folder_ / "drive.img";
    drive.root_ = drive.folder_ / "drive";
    std::error_code ec;
    fs::create_directory(drive.root_, ec);
    // resize_file needs an existing file, so an empty one is made first.
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, 64u << 20, ec);  // sparse: costs only what is written
    if (ec) return std::unexpected("cannot make the image: " + ec.message());

    const auto limit = std::chrono::seconds(60);
    if (auto made = run_capture({*mkfs, image.string()}, limit); !made) return std::unexpected(made.error());
    // exfat-fuse wants a block device, not a file
    auto device = run_capture({*losetup, "--find", "--show", image.string()}, limit);
    if (!device) return std::unexpected(device.error());
    // Recorded before mounting, so that a failed mount still detaches the device.
    drive.loop_device_ = output_line(*device);
    std::vector<std::string> argv{*mount_fuse};
    if (!options.empty()) argv.insert(argv.end(), {"-o", options});
    argv.insert(argv.end(), {drive.loop_device_, drive.root_.string()});
    if (auto mounted = run_capture(argv, limit); !mounted) return std::unexpected(mounted.error());
    drive.mounted_ = true;
    return drive;
}

// Returning the drive from mount moves it into the result and then destroys the local one.
// Clearing the source here keeps that destructor from unmounting the drive just handed over; root_
// needs no clearing, as it is used only while mounted_ is true.
ExfatDrive::ExfatDrive(ExfatDrive&& other) noexcept
    : folder_(std::move(other.folder_)),
      root_(std::move(other.root_)),
      loop_device_(std::move(other.loop_device_)),
      mounted_(other.mounted_) {
    other.folder_.clear();
    other.loop_device_.clear();
    other.mounted_ = false;
}

ExfatDrive::~ExfatDrive() { release(); }

// The mount uses the loop device, and the device uses the image in the folder, hence this order.
// Each mark is reset once handled, so a second call does nothing.
void ExfatDrive::release() {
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
        // With an error code, a file system failure does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

}  // namespace hml::test
