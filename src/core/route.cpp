#include "core/route.hpp"

namespace hml::core {

namespace {

commands::Outcome run(const commands::Command& command, const nlohmann::json& args, shell::AppHandle app,
                      CallPort& port) {
    std::shared_ptr<AppState> state = port.state ? port.state() : nullptr;
    return command.run(commands::CommandInput{args, std::move(app), std::move(state)});
}

}  // namespace

bool route_command(std::string_view name, nlohmann::json args, shell::AppHandle app, CallPort port) {
    const commands::Command* command = commands::find_command(name);
    if (!command) return false;
    if (command->runs == commands::Runs::main) {
        port.answer(run(*command, args, std::move(app), port));
        return true;
    }
    auto spawn = std::move(port.spawn);
    spawn([command, args = std::move(args), app = std::move(app), port = std::move(port)]() mutable {
        port.answer(run(*command, args, std::move(app), port));
    });
    return true;
}

}  // namespace hml::core
