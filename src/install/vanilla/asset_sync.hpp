// The assets stage: the version's asset index, then every object it names, each stored once by its hash.
#pragma once

#include <filesystem>

#include "core/endpoints.hpp"
#include "core/error.hpp"
#include "install/download/engine.hpp"
#include "install/job/progress.hpp"
#include "install/vanilla/version_json.hpp"
#include "support/http_client.hpp"

namespace hml::install {

// Every object hash is checked before anything is fetched ("bad_data" "asset hash"); objects that share a hash
// are fetched once. Under repair the index's SHA-1 is checked too, and an index that still fails to read is
// fetched again. Blocking.
core::Result<void> sync_assets(const std::filesystem::path& game_dir, const VersionJson& version,
                               const support::HttpClient& client, const core::Endpoints& endpoints,
                               const ProgressFn& progress, bool repair,
                               const DownloadTuning& tuning = default_tuning());

}  // namespace hml::install
