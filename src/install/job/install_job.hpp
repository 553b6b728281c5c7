// What `play` hands to the install pipeline, borrowed for the whole run.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/endpoints.hpp"
#include "install/job/progress.hpp"
#include "support/http_client.hpp"

namespace hml::install {

struct InstallJob {
    std::filesystem::path data_dir;      // Java runtimes and the loader installer cache live below it
    std::filesystem::path game_dir;      // versions, libraries, assets, launcher_profiles.json
    std::filesystem::path instance_dir;  // the pack's files and install state; game_dir for "" and "default"
    std::string backend_url;             // the backendUrl setting as stored; prefix of every pack file address
    std::string java_path;               // the javaPath setting; "" chooses the runtime automatically
    support::HttpClient client;          // the download client: every request of the pipeline
    ProgressFn progress;
    core::Endpoints endpoints;  // outside hosts (version data, runtimes, the loader repository)
    // Longest run of the loader installer before it is killed; tests shorten it.
    std::chrono::milliseconds installer_timeout = std::chrono::minutes(30);
};

}  // namespace hml::install
