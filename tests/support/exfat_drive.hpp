// A real exFAT drive for one test: an image file on a loop device, mounted through FUSE. It behaves as the USB
// drives players keep their games on: names are case-insensitive (each spelling gets an inode of its own), there are
// no hard links, and the modes are the mount's, whatever chmod says.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace hml::test {

class ExfatDrive {
  public:
    // `options` go to the mount as they are ("fmask=133" takes the execute bits off every file). Fails with a
    // reason where this machine cannot mount one (not root, no loop devices, no FUSE, the tools missing): the
    // caller skips then.
    static std::expected<ExfatDrive, std::string> mount(const std::string& options = "");

    ExfatDrive(ExfatDrive&&) noexcept;
    ExfatDrive& operator=(ExfatDrive&&) = delete;
    ExfatDrive(const ExfatDrive&) = delete;
    ~ExfatDrive();  // unmounts, frees the loop device and removes the image

    const std::filesystem::path& root() const { return root_; }

  private:
    ExfatDrive() = default;
    void release();

    std::filesystem::path folder_;  // holds the image and the mount point
    std::filesystem::path root_;    // the mounted drive
    std::string loop_device_;
    bool mounted_ = false;
};

}  // namespace hml::test
