// Java runtime archives and Java executables made by tests: tar.gz files written with libarchive, and a runtime
// whose bin/java runs the test JDK (or only claims a version, for the probe).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hml::test {

// The JDK the tests rely on (the distribution's default, chosen when the build is configured), never any other
// Java on the machine; and its major version, as its release file gives it.
std::filesystem::path test_jdk_java();
std::uint32_t test_jdk_major();

struct TarEntry {
    enum class Kind { file, dir, symlink, hardlink };
    Kind kind = Kind::file;
    std::string name;
    std::string data{};  // file: the content; symlink and hardlink: the target
    mode_t mode = 0644;

    static TarEntry file(std::string name, std::string data, mode_t mode = 0644) {
        return {Kind::file, std::move(name), std::move(data), mode};
    }
    static TarEntry dir(std::string name) { return {Kind::dir, std::move(name), {}, 0755}; }
    static TarEntry symlink(std::string name, std::string target) {
        return {Kind::symlink, std::move(name), std::move(target), 0777};
    }
    static TarEntry hardlink(std::string name, std::string target) {
        return {Kind::hardlink, std::move(name), std::move(target), 0644};
    }
};

// Writes a gzip-compressed tar of the entries, in their order; the text of a failure, if any.
std::optional<std::string> write_tar_gz(const std::filesystem::path& path, const std::vector<TarEntry>& entries);

// A shell script for bin/java: "-version" prints an OpenJDK-like banner for `major` on stderr; anything else
// runs the test JDK. Without `major`, every call runs the test JDK (so "-version" says test_jdk_major()).
std::string java_script(std::optional<std::uint32_t> major = std::nullopt);

struct FakeRuntime {
    std::string top = "jdk-21.0.2+13-jre";    // the archive's one top folder
    std::optional<std::uint32_t> major = 21;  // what "-version" claims; none: the real JDK answers
    bool macos_layout = false;                // the home under Contents/Home
};

// The entries of such a runtime archive.
std::vector<TarEntry> fake_runtime_entries(const FakeRuntime& runtime = {});

// Writes the archive; its SHA-256 (lowercase hex) and size are for the fake runtime API's reply.
struct BuiltArchive {
    std::string bytes;
    std::string sha256;
};
BuiltArchive build_fake_runtime(const std::filesystem::path& path, const FakeRuntime& runtime = {});

// The runtime API's reply naming one archive.
std::string runtime_api_reply(const std::string& link, const BuiltArchive& archive, const std::string& name);

}  // namespace hml::test
