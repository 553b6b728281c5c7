// Whether the backend offers a newer launcher, and whether this copy may install it by itself.
#pragma once

#include <filesystem>
#include <optional>

#include "core/app_state.hpp"
#include "update/update_info.hpp"

namespace hml::update {

// Never fails: no release, any error, an unreadable reply and a release that is not newer all give nothing.
// `program` and `environment` are the running program's path and environment (see replaceable_exe_path).
std::optional<UpdateInfo> check_update(core::AppState& state, const std::filesystem::path& program,
                                       const char* const* environment);

}  // namespace hml::update
