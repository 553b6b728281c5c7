// A real drive for one test: an image file on a loop device, mounted through FUSE by the file system's own server,
// as Debian mounts the USB drives players keep their games on (exFAT) and the drives they share with another system
// (NTFS, through ntfs-3g). What reaches the drive can be counted at the loop device under the server.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace hml::test {

enum class FuseFormat { exfat, ntfs };

// What the loop device has been asked to do since it was set up.
struct DeviceCounts {
    std::uint64_t writes = 0;
    std::uint64_t flushes = 0;  // of the drive's write cache: what a sync that reaches the drive ends with
};

class FuseDrive {
  public:
    // `options` go to the mount as they are ("fmask=133" takes the execute bits off every file). Fails with a
    // reason where this machine cannot mount one (not root, no loop devices, no FUSE, the tools missing): the
    // caller skips then.
    static std::expected<FuseDrive, std::string> mount(FuseFormat format, const std::string& options = "");

    FuseDrive(FuseDrive&&) noexcept;
    FuseDrive& operator=(FuseDrive&&) = delete;
    FuseDrive(const FuseDrive&) = delete;
    ~FuseDrive();  // unmounts, frees the loop device and removes the image

    const std::filesystem::path& root() const { return root_; }
    // Read from the kernel's block statistics; fails where they do not count flushes, or the loop device does not
    // pass them on. Any thread.
    std::expected<DeviceCounts, std::string> device_counts() const;

  private:
    FuseDrive() = default;
    void release();

    std::filesystem::path folder_;  // holds the image and the mount point
    std::filesystem::path root_;    // the mounted drive
    std::string loop_device_;
    bool mounted_ = false;
};

}  // namespace hml::test
