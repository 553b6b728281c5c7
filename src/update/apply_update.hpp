// Installing the release the backend offers: fetched beside the program, swapped in whole, then the restart.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/app_state.hpp"
#include "install/download_engine.hpp"
#include "install/progress.hpp"

namespace hml::update {

// What the update needs of the process around it; the command gives the real ones, tests their own.
struct UpdateHost {
    std::filesystem::path program;            // the running program file as the system names it
    const char* const* environment = nullptr;  // this process's environment, "NAME=value" entries
    install::ProgressFn progress;             // "progress" events for the page
    // Starts the new program with `extra` in its environment; when it started, this process ends soon after.
    std::function<std::expected<void, std::string>(std::span<const std::string> extra)> start_new_program;
    install::DownloadTuning tuning = install::default_tuning();
};

// Never returns success to a caller that waits for more: after it, the process is ending. Holds `busy` while it
// runs, so no game starts meanwhile; every failure leaves the program's files as they were and `busy` free.
core::Result<void> apply_update(core::AppState& state, const UpdateHost& host);

}  // namespace hml::update
