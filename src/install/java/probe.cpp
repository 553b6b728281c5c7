#include "install/java/probe.hpp"

#include "install/java/version.hpp"
#include "install/launch/environment.hpp"
#include "support/form_url.hpp"
#include "support/process.hpp"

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

JavaProbe default_java_probe() {
    return [](const std::filesystem::path& java) { return probe_java(java); };
}

}  // namespace hml::install
