// The self-update's commands: the real program path, environment, progress events and restart.
#include "commands/update_commands.hpp"

#include <mutex>
#include <utility>

#include "install/job/progress.hpp"
#include "shell/relaunch.hpp"
#include "shell/shell.hpp"
#include "support/json_record.hpp"
#include "support/kept_until_exit.hpp"
#include "update/check_update.hpp"

// POSIX leaves this declaration to the program: no standard header is bound to provide it. It sits
// outside the namespaces so that it names the C library's own variable.
extern char** environ;

namespace hml::commands {
namespace {

// On Linux this link leads to the executable of whichever process reads it, so neither argv[0] nor
// PATH has a say in which program the update works on.
constexpr const char* own_program = "/proc/self/exe";

// The program folder stays locked until the process is gone: the hand-over is not over before that.
support::KeptUntilExit<support::DirLock> held_folder_locks;

update::UpdateHost real_host(const shell::AppHandle& app) {
    return update::UpdateHost{
        .program = own_program,
        .environment = environ,
        .progress = install::progress_to_page(app),
        .start_new_program = [](std::span<const std::string> extra) { return shell::relaunch(extra); },
        .end_this_process =
            [app](support::DirLock folder_lock) {
                // The lock has to move into the static holder before exit is asked for: left in
                // the parameter, it would be released as soon as this lambda returned, while the
                // process may still be running.
                held_folder_locks.keep(std::move(folder_lock));
                app.exit(0);
            },
    };
}

// Guards `host_source` and, through host_for, the call of the source it points to.
std::mutex source_mutex;
UpdateHostSource* host_source = nullptr;  // the innermost ScopedUpdateHost's, while one lives

update::UpdateHost host_for(const shell::AppHandle& app) {
    std::lock_guard lock(source_mutex);
    // The source runs with the mutex held, so a ScopedUpdateHost cannot be destroyed under it. For
    // the same reason a source must not make or drop a ScopedUpdateHost itself: this mutex is not
    // recursive.
    return host_source ? (*host_source)(app) : real_host(app);
}

}  // namespace

core::Result<nlohmann::ordered_json> check_update(core::AppState& state) {
    auto info = update::check_update(state, own_program, environ);
    // An empty result is still a successful answer: the page receives JSON null, not a rejection.
    return info ? support::write_json(*info) : nlohmann::ordered_json(nullptr);
}

core::Result<NoAnswer> apply_update(const shell::AppHandle& app, core::AppState& state) {
    auto done = update::apply_update(state, host_for(app));
    if (!done) return std::unexpected(std::move(done.error()));
    return NoAnswer{};
}

ScopedUpdateHost::ScopedUpdateHost(UpdateHostSource source) : source_(std::move(source)) {
    std::lock_guard lock(source_mutex);
    // The scopes form a stack linked through `outer_`. The address of `source_` stays good because
    // the class cannot be copied or moved.
    outer_ = std::exchange(host_source, &source_);
}

ScopedUpdateHost::~ScopedUpdateHost() {
    std::lock_guard lock(source_mutex);
    host_source = outer_;
}

}  // namespace hml::commands
