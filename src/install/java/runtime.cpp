/*
 * Picks the Java executable a game will run with. A configured path is probed and either accepted
 * or refused; without one, candidates are probed in order until one reports a high enough major
 * version, and a runtime is installed when none does. The lookup for display shares this choice
 * but never installs.
 */
#include "install/java/runtime.hpp"

#include <cstdlib>

#include "core/setting_paths.hpp"
#include "install/java/install.hpp"
#include "install/job/install_job.hpp"

namespace hml::install {

namespace fs = std::filesystem;

std::optional<std::string> process_environment(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

fs::path runtime_dir(const fs::path& data_dir, std::uint32_t major) {
    return data_dir / "runtime" / ("java-" + std::to_string(major));
}

std::vector<fs::path> java_candidates(const fs::path& data_dir, std::uint32_t major, const EnvLookup& env) {
    std::vector<fs::path> out;
    if (auto java = env("HML_JAVA"); java && !java->empty()) out.emplace_back(*java);
    out.push_back(runtime_dir(data_dir, major) / "bin" / "java");
    // An empty JAVA_HOME counts as unset; joined as it stands it would give the relative path
    // "bin/java", looked up in the working directory.
    if (auto home = env("JAVA_HOME"); home && !home->empty()) out.push_back(fs::path(*home) / "bin" / "java");
    out.emplace_back("java");
    return out;
}

namespace {

std::optional<fs::path> first_new_enough(const fs::path& data_dir, std::uint32_t required, const JavaSeams& seams) {
    for (const auto& candidate : java_candidates(data_dir, required, seams.env)) {
        // A candidate that fails its probe is passed over like one too old: with 21 required, 17
        // is skipped and 25 is taken.
        if (auto major = seams.probe(candidate); major && *major >= required) return candidate;
    }
    return std::nullopt;
}

}  // namespace

core::Result<fs::path> ensure_java(const InstallJob& job, std::uint32_t required, const JavaSeams& seams) {
    // Reported before the first probe, since a probe may wait for seconds on a child that hangs.
    job.progress(Progress{"java", 0, 0, ""});
    if (!job.java_path.empty()) {
        fs::path configured = core::java_program(job.java_path);
        auto major = seams.probe(configured);
        if (!major) return std::unexpected(core::error_new(core::errors::java_invalid, job.java_path));
        if (*major < required) {
            return std::unexpected(core::error_new_owned(
                core::errors::java_invalid, "Java " + std::to_string(*major) + " < " + std::to_string(required)));
        }
        return configured;
    }
    if (auto found = first_new_enough(job.data_dir, required, seams)) return *found;
    // The runtime lands in runtime_dir for `required`, which is among the candidates, so a later
    // call can find it without a download.
    return install_runtime(job, required, seams);
}

std::optional<JavaRuntime> find_java_info(const fs::path& data_dir, const std::string& java_path,
                                          const JavaSeams& seams) {
    constexpr std::uint32_t wanted = 21;
    std::optional<fs::path> choice;
    if (!java_path.empty()) {
        // Unlike in ensure_java, a configured Java older than `wanted` is still reported, with its
        // real version.
        choice = core::java_program(java_path);
    } else {
        choice = first_new_enough(data_dir, wanted, seams);
    }
    if (!choice) return std::nullopt;
    auto major = seams.probe(*choice);
    if (!major) return std::nullopt;
    return JavaRuntime{choice->string(), *major};
}

}  // namespace hml::install
