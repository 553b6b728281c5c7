/*
 * Decides where the launcher's files live, in two stages. One function gathers the inputs from the
 * process, the other applies the rule to those inputs alone, so the rule can be run on made-up
 * values. The overload without arguments chains the two.
 */
#include "core/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace hml::core {

namespace {

// Keeps an unset variable apart from an empty one, and copies the text because getenv's pointer
// may not survive a later change of the environment.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no suggestion; the buffer then starts at 16384 bytes.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling from 16384 reaches the 1 MiB limit after
        // six rounds; if that size fails too, the lookup gives up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry is reported as success with `found` null, so the return code
        // alone is not enough.
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
        // `pw_dir` points into `buffer`, so the text must be copied out before returning.
        return std::string(found->pw_dir);
    }
}

}  // namespace

DataDirInputs data_dir_inputs_of_process() {
    DataDirInputs inputs{env("HML_DATA_DIR"), env("XDG_DATA_HOME"), env("HOME"), std::nullopt, {}};
    std::error_code ec;
    // With the error_code form a deleted working folder yields an empty path instead of an
    // exception.
    inputs.working_dir = std::filesystem::current_path(ec);
    // The account entry is the last resort; look it up only when the rule can get that far.
    if (!(inputs.hml_data_dir && !inputs.hml_data_dir->empty()) &&
        !(inputs.xdg_data_home && inputs.xdg_data_home->starts_with('/')) && !(inputs.home && !inputs.home->empty())) {
        inputs.account_home = account_home();
    }
    return inputs;
}

Result<std::filesystem::path> resolve_data_dir(const DataDirInputs& in) {
    // "data" with working folder /srv becomes /srv/data. With no known working folder it stays
    // relative.
    auto anchored = [&](std::filesystem::path dir) { return dir.is_relative() ? in.working_dir / dir : dir; };
    if (in.hml_data_dir && !in.hml_data_dir->empty()) return anchored(*in.hml_data_dir);
    std::optional<std::filesystem::path> data_home;
    // A relative XDG_DATA_HOME is passed over, not anchored, and the choice falls through to HOME.
    if (in.xdg_data_home && in.xdg_data_home->starts_with('/')) {
        data_home = *in.xdg_data_home;
    } else if (in.home && !in.home->empty()) {
        data_home = std::filesystem::path(*in.home) / ".local/share";
    } else if (in.account_home && !in.account_home->empty()) {
        data_home = std::filesystem::path(*in.account_home) / ".local/share";
    }
    if (!data_home) return std::unexpected(error_new(errors::io, "no data directory"));
    return anchored(*data_home / "hm-launcher");
}

Result<std::filesystem::path> resolve_data_dir() { return resolve_data_dir(data_dir_inputs_of_process()); }

}  // namespace hml::core
