// The Minecraft stage: the version file of the pack's game version, on disk and read.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/endpoints.hpp"
#include "core/error.hpp"
#include "install/download/engine.hpp"
#include "install/vanilla/version_json.hpp"
#include "support/http_client.hpp"

namespace hml::install {

// A version file already present is read and used as it is: no manifest request, even under repair, unless
// it fails to read under repair, when it is fetched again. Otherwise the manifest names its address and SHA-1.
// `id` must already have passed valid_version_id. Blocking.
core::Result<VersionJson> ensure_version(const std::filesystem::path& game_dir, std::string_view id,
                                         const support::HttpClient& client, const core::Endpoints& endpoints,
                                         bool repair, const DownloadTuning& tuning = default_tuning());

}  // namespace hml::install
