#include "support/exfat_drive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace hml::test {
namespace {

// What the drive tests rely on: one file for every spelling of a name, no hard links, the mount's modes.
TEST(ExfatDrive, BehavesAsAPlayersUsbDrive) {
    auto drive = ExfatDrive::mount("fmask=133");
    if (!drive) GTEST_SKIP() << "no exFAT drive here: " << drive.error();
    const auto file = drive->root() / "Foo.jar";
    write_bytes(file, "mod");
    EXPECT_EQ(read_bytes(drive->root() / "foo.jar"), "mod");

    std::error_code ec;
    std::filesystem::create_hard_link(file, drive->root() / "link.jar", ec);
    EXPECT_TRUE(ec);

    std::filesystem::permissions(file, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
    EXPECT_EQ(file_mode(file) & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

}  // namespace
}  // namespace hml::test
