// Bringing an instance directory to exactly the files of its pack's manifest, and recording the sync.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/records.hpp"
#include "core/error.hpp"
#include "install/download/engine.hpp"
#include "install/job/progress.hpp"
#include "install/pack/install_state.hpp"
#include "support/http_client.hpp"

namespace hml::install {

struct PackPlan {
    std::vector<DownloadItem> items;        // one per manifest path, user files already present left out
    std::unordered_set<std::string> paths;  // every manifest path, once
};

// Checks every entry with check_pack_files before anything is fetched. A path listed twice is planned once (its
// first entry).
core::Result<PackPlan> plan_pack_files(const std::filesystem::path& instance_dir, std::string_view backend_url,
                                       const backend::Manifest& manifest);

// Clears what the previous sync left where a pack file must go (clear_in_the_way, failing when anything else stands
// there), downloads what is missing (every present file re-hashed under repair or after a manifest version change),
// then removes the previous sync's files and the unlisted files under "mods" (never a user file, a ".part" file,
// a refused path or a name that still reaches a kept file), then writes the new state unless it equals `state`, the
// one stored in the instance (read_install_state).
core::Result<void> sync_pack_files(const std::filesystem::path& instance_dir, std::string_view backend_url,
                                   const support::HttpClient& client, const backend::Manifest& manifest, State& state,
                                   const ProgressFn& progress, bool repair);

}  // namespace hml::install
