/*
 * Writes small shell scripts that pose as java, runs them through probe_java and compares the
 * major version it reads from their standard error. A probe without a usable answer, be it a
 * missing file, no version or a run past the limit, gives nullopt, not an error. The last test
 * asks a real JDK.
 */
#include "install/java/probe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/fake_runtime.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using namespace std::chrono_literals;

std::filesystem::path write_script(const test::TempDir& dir, const std::string& name, const std::string& body) {
    auto path = dir / name;
    // The stream is a temporary, closed at the end of this statement. The script has to be closed
    // before it is run, since Linux refuses to execute a file still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(JavaProbe, ReadsWhatTheExecutablePrintsOnStandardError) {
    test::TempDir dir;
    struct Case {
        const char* name;
        const char* body;
        std::optional<std::uint32_t> major;
    };
    // "1.8.0_402" counts as 8, because the old scheme puts the major second. In no_stdin the read
    // has to meet the end of input at once: a line to read would give 9, and a terminal would make
    // it wait.
    const Case cases[] = {
        {"modern", "echo 'openjdk version \"21.0.2\" 2024-01-16' >&2\n", 21},
        {"old", "echo 'java version \"1.8.0_402\"' >&2\n", 8},
        {"failing", "echo 'openjdk version \"17.0.9\"' >&2\nexit 1\n", 17},  // the status is not looked at
        {"stdout_only", "echo 'openjdk version \"21\"'\n", std::nullopt},
        {"silent", "exit 0\n", std::nullopt},
        {"invalid_utf8", "printf 'openjdk \\377 version \"21\"\\n' >&2\n", 21},
        {"no_stdin", "read line && echo 'version \"9\"' >&2 || echo 'version \"19\"' >&2\n", 19},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_java(write_script(dir, c.name, c.body), 5s), c.major) << c.name;
    EXPECT_EQ(probe_java(dir / "missing"), std::nullopt);
}

TEST(JavaProbe, AHangingJavaIsKilledAfterTheLimit) {
    test::TempDir dir;
    // The version is printed before the hang, so text that would parse must not count once the
    // limit has passed. With exec the sleep takes the shell's place, so killing the started
    // process ends the sleep itself.
    auto hanging = write_script(dir, "hanging", "echo 'version \"21\"' >&2\nexec sleep 300\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_java(hanging, 100ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // long before the script's own end
}

TEST(JavaProbe, TheTestJdkReportsTheVersionItsReleaseFileNames) {
    // A real JVM takes longer to start than a script, hence the wider limit.
    EXPECT_EQ(probe_java(test::test_jdk_java(), 15s), test::test_jdk_major());
}

}  // namespace
}  // namespace hml::install
