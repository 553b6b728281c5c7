#include "update/check_update.hpp"

#include "backend/api_client.hpp"
#include "update/replaceable_exe.hpp"
#include "update/update_source.hpp"
#include "update/version.hpp"

namespace hml::update {

std::optional<UpdateInfo> check_update(core::AppState& state, const std::filesystem::path& program,
                                       const char* const* environment) {
    core::ApiContext context = core::api_context(state);
    auto release = backend::fetch_update(context, platform_target);
    if (!release || !*release) return std::nullopt;
    const std::string& version = (*release)->version;
    if (!is_newer_version(version, program_version)) return std::nullopt;
    // Installing would be refused from an untrusted source, so such a release is only announced.
    bool automatic = is_trusted_update_source(context.base_url) && replaceable_exe_path(program, environment);
    return UpdateInfo{version, automatic};
}

}  // namespace hml::update
