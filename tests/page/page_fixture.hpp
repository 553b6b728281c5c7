// Small helpers of the page tests: files with chosen modification times.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string_view>

#include "support/temp_dir.hpp"

namespace hml::page::testing {

using test::TempDir;

inline void write_file(const std::filesystem::path& file, std::string_view bytes) { test::write_bytes(file, bytes); }

// Sets the modification time to `seconds` past an arbitrary fixed moment, plus `nanos`.
inline void set_mtime(const std::filesystem::path& file, long seconds, long nanos = 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000 + seconds, nanos}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace hml::page::testing
