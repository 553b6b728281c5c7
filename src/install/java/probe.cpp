#include "install/java/probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "install/java/version.hpp"
#include "install/launch/environment.hpp"
#include "support/process.hpp"
#include "support/utf8.hpp"

namespace hml::install {

std::optional<std::uint32_t> probe_java(const std::filesystem::path& java, std::chrono::milliseconds limit) {
    auto deadline = support::deadline_after(limit);
    support::SpawnOptions options{.argv = {java.string(), "-version"},
                                  .env = java_environment(support::environment_snapshot())};
    options.in = support::Stream::null();
    options.out = support::Stream::null();
    options.err = support::Stream::pipe();
    auto child = support::spawn(options);
    if (!child) return std::nullopt;
    // The child is killed and reaped by its owner on every early return.
    auto text = support::read_to_end(child->take_stderr().get(), deadline, 64 * 1024);
    if (!text) return std::nullopt;
    if (child->wait(deadline).end != support::WaitEnd::exited) return std::nullopt;
    return parse_java_version(support::utf8_lossy(*text));
}

bool start_refused(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0111) == 0) {
        // Best effort: a drive without modes answers success and keeps none, so the mode is read again.
        (void)::chmod(program.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
        if (::stat(program.c_str(), &st) != 0) return false;
        if ((st.st_mode & 0111) == 0) return true;
    }
    // The kernel's own verdict, which also knows a mount that forbids running programs.
    return ::access(program.c_str(), X_OK) != 0 && (errno == EACCES || errno == EPERM);
}

JavaProbe default_java_probe() {
    return [](const std::filesystem::path& java) { return probe_java(java); };
}

}  // namespace hml::install
