// Asking a Java executable for its major version.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace hml::install {

inline constexpr std::chrono::milliseconds java_probe_limit{15'000};

// Runs `java -version` (stdin and stdout on the null device, stderr captured) and reads the major version
// from what it printed. A child still running after `limit` is killed. Any failure gives none.
std::optional<std::uint32_t> probe_java(const std::filesystem::path& java,
                                        std::chrono::milliseconds limit = java_probe_limit);

// Whether the system refuses to start `program` where it lies, as on a drive mounted without execute bits or with
// programs forbidden. A file with no execute bit gets them where it can be read (what unpacking it should have
// left) before that is judged. A missing file or one the kernel would try is not refused: whether it then runs is
// the probe's to find out.
bool start_refused(const std::filesystem::path& program);

// How the callers probe; tests hand in their own.
using JavaProbe = std::function<std::optional<std::uint32_t>(const std::filesystem::path&)>;
JavaProbe default_java_probe();

}  // namespace hml::install
