/*
 * Checks how the total memory in megabytes is read from text in the format of /proc/meminfo. The
 * table feeds strings straight to mem_total_mb, and the SystemMemory tests go through
 * system_memory_mb with a missing file, a prepared one and the default path. Input that cannot be
 * read must give no value rather than zero.
 */
#include "page/memory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "page_fixture.hpp"

namespace hml::page {
namespace {

struct MemCase {
    const char* what;
    std::string text;
    std::optional<std::uint64_t> mb;
};

class MemTotal : public ::testing::TestWithParam<MemCase> {};

TEST_P(MemTotal, Reads) { EXPECT_EQ(mem_total_mb(GetParam().text), GetParam().mb) << GetParam().what; }

// The number is in kB and is divided by 1024 with the remainder dropped: 16318464 gives 15936 and
// 2047 gives 1. The first line that starts with the key decides, so a bad one is not made up for
// by a good one below it. The largest 64-bit value still parses, and one more is refused instead
// of wrapping round.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemTotal,
    ::testing::Values(MemCase{"typical", "MemTotal:       16318464 kB\nMemFree:         1000 kB\n", 15936},
                      MemCase{"plus sign", "MemTotal: +2048 kB\n", 2},
                      MemCase{"remainder dropped", "MemTotal: 2047 kB\n", 1},
                      MemCase{"carriage returns", "MemFree: 1 kB\r\nMemTotal: 16318464 kB\r\n", 15936},
                      MemCase{"no trailing newline", "MemTotal:\t4096", 4},
                      MemCase{"not first line", "MemFree: 5 kB\nMemTotal: 1048576 kB\n", 1024},
                      MemCase{"unit first, later line ignored", "MemTotal: kB 1024\nMemTotal: 1048576 kB\n",
                              std::nullopt},
                      MemCase{"ends at colon, later line ignored", "MemTotal:\nMemTotal: 1048576 kB\n", std::nullopt},
                      MemCase{"negative", "MemTotal: -2048 kB\n", std::nullopt},
                      MemCase{"two signs", "MemTotal: ++2048 kB\n", std::nullopt},
                      MemCase{"sign alone", "MemTotal: + kB\n", std::nullopt},
                      MemCase{"trailing letters", "MemTotal: 2048kB\n", std::nullopt},
                      MemCase{"max u64", "MemTotal: 18446744073709551615 kB\n", 18446744073709551615ull >> 10},
                      MemCase{"overflow", "MemTotal: 18446744073709551616 kB\n", std::nullopt},
                      MemCase{"indented key is no key", " MemTotal: 2048 kB\n", std::nullopt},
                      MemCase{"no MemTotal", "MemFree: 2048 kB\n", std::nullopt}, MemCase{"empty", "", std::nullopt}));

// The folder exists but the file was never written, so this is the failed open and not an empty
// text.
TEST(SystemMemory, MissingFileGivesNone) {
    testing::TempDir dir;
    EXPECT_EQ(system_memory_mb(dir.path() / "meminfo"), std::nullopt);
}

TEST(SystemMemory, ReadsTheFile) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "meminfo", "MemTotal:       16318464 kB\n");
    EXPECT_EQ(system_memory_mb(dir.path() / "meminfo"), 15936u);
    EXPECT_TRUE(system_memory_mb().has_value());  // this machine's own /proc/meminfo
}

}  // namespace
}  // namespace hml::page
