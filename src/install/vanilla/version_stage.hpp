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

// A version file already present that reads is used as it is, with no manifest request. Otherwise (missing, or
// empty, cut off or zeros after a power cut) the manifest names its address and SHA-1 and it is fetched again.
// `id` must already have passed valid_version_id. Blocking.
core::Result<VersionJson> ensure_version(const std::filesystem::path& game_dir, std::string_view id,
                                         const support::HttpClient& client, const core::Endpoints& endpoints,
                                         const DownloadTuning& tuning = default_tuning());

}  // namespace hml::install
