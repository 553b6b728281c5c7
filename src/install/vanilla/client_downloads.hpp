// The libraries step's file list: the client jar, then every library the version's rules allow.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/endpoints.hpp"
#include "core/error.hpp"
#include "install/download/engine.hpp"
#include "install/vanilla/version_json.hpp"

namespace hml::install {

// The client jar goes to client_jar_path of `version_id`, the manifest's checked id, never the id the
// downloaded file names. "bad_data" "version has no client download" without `downloads`.
core::Result<std::vector<DownloadItem>> client_download_items(const std::filesystem::path& game_dir,
                                                              std::string_view version_id, const VersionJson& version,
                                                              const core::Endpoints& endpoints);

}  // namespace hml::install
