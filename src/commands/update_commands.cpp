// The self-update's commands: the real program path, environment, progress events and restart.
#include "commands/update_commands.hpp"

#include "shell/relaunch.hpp"
#include "shell/shell.hpp"
#include "install/progress.hpp"
#include "support/json_record.hpp"
#include "update/apply_update.hpp"
#include "update/check_update.hpp"

extern char** environ;

namespace hml::commands {
namespace {

constexpr const char* own_program = "/proc/self/exe";

}  // namespace

core::Result<nlohmann::ordered_json> check_update(core::AppState& state) {
    auto info = update::check_update(state, own_program, environ);
    return info ? support::write_json(*info) : nlohmann::ordered_json(nullptr);
}

core::Result<void> apply_update(const shell::AppHandle& app, core::AppState& state) {
    update::UpdateHost host{
        .program = own_program,
        .environment = environ,
        .progress = install::progress_to_page(app),
        .start_new_program = [](std::span<const std::string> extra) { return shell::relaunch(extra); },
        .end_this_process = [app] { app.exit(0); },
    };
    return update::apply_update(state, host);
}

}  // namespace hml::commands
