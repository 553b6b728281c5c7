// A real exFAT drive for one test (see fuse_drive.hpp). It behaves as the USB drives players keep their games on:
// names are case-insensitive (each spelling gets an inode of its own), there are no hard links, and the modes are
// the mount's, whatever chmod says.
#pragma once

#include <expected>
#include <string>

#include "support/fuse_drive.hpp"

namespace hml::test {

struct ExfatDrive {
    static std::expected<FuseDrive, std::string> mount(const std::string& options = "") {
        return FuseDrive::mount(FuseFormat::exfat, options);
    }
};

}  // namespace hml::test
