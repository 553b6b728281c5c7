// Finding a Java runtime of a wanted major version, or installing one into the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "install/download/engine.hpp"
#include "install/java/probe.hpp"
#include "support/json_record.hpp"

namespace hml::install {

struct InstallJob;

// The answer of `java_info`.
struct JavaRuntime {
    std::string path;
    std::uint32_t major = 0;
};

constexpr auto json_fields(std::type_identity<JavaRuntime>) {
    using support::field;
    return support::record<JavaRuntime>("JavaRuntime", field("path", &JavaRuntime::path),
                                        field("major", &JavaRuntime::major));
}

// Reads an environment variable; none when unset. Tests hand in their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> process_environment(std::string_view name);

// What the lookups may replace in tests.
struct JavaSeams {
    JavaProbe probe = default_java_probe();
    EnvLookup env = process_environment;
    DownloadTuning download = default_tuning();  // the archive's download
};

// data_dir/runtime/java-{major}
std::filesystem::path runtime_dir(const std::filesystem::path& data_dir, std::uint32_t major);

// HML_JAVA, the installed runtime of `major`, JAVA_HOME/bin/java, then "java" from the search path.
std::vector<std::filesystem::path> java_candidates(const std::filesystem::path& data_dir, std::uint32_t major,
                                                   const EnvLookup& env = process_environment);

// The Java executable for a game that needs `required`: the javaPath setting when given (checked, nothing else
// tried), else the first candidate new enough, else a runtime fetched from the runtime API and unpacked.
core::Result<std::filesystem::path> ensure_java(const InstallJob& job, std::uint32_t required,
                                                const JavaSeams& seams = {});

// Which Java would be used (for a game needing 21), with its major version; none when there is none.
std::optional<JavaRuntime> find_java_info(const std::filesystem::path& data_dir, const std::string& java_path,
                                          const JavaSeams& seams = {});

}  // namespace hml::install
