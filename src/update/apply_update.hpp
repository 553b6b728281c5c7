// Installing the release the backend offers: fetched beside the program, swapped in whole, then the restart.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/app_state.hpp"
#include "install/download/engine.hpp"
#include "install/job/progress.hpp"
#include "support/dir_lock.hpp"
#include "update/grace_watch.hpp"

namespace hml::update {

// What the update needs of the process around it; the command gives the real ones, tests their own.
struct UpdateHost {
    std::filesystem::path program;             // the running program file as the system names it
    const char* const* environment = nullptr;  // this process's environment, "NAME=value" entries
    install::ProgressFn progress;              // "progress" events for the page
    // Starts the new program, a child of this process, with `extra` in its environment; gives its process id.
    std::function<std::expected<pid_t, std::string>(std::span<const std::string> extra)> start_new_program;
    // How long the new program must keep running; one that ends sooner is taken back.
    std::chrono::milliseconds grace = default_grace;
    // Called once the new program has lasted the grace period: this process hands over and ends. It is given the
    // program folder's lock, to hold until it is gone, so no other copy starts an update there meanwhile.
    std::function<void(support::DirLock folder_lock)> end_this_process;
    install::DownloadTuning tuning = install::default_tuning();
};

// Never returns success to a caller that waits for more: after it, the process is ending. Holds `busy` while it
// runs, so no game starts meanwhile, and the program folder's lock, so no other copy updates the same files
// ("already_running" when one does); every failure leaves the program's files as they were and both free, and so
// does a new program that ends within the grace period.
core::Result<void> apply_update(core::AppState& state, const UpdateHost& host);

}  // namespace hml::update
