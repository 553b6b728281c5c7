#include "core/route.hpp"

#include <mutex>
#include <vector>

namespace hml::core {

namespace {

commands::Outcome run(const commands::Command& command, const nlohmann::json& args, shell::AppHandle app,
                      CallPort& port) {
    std::shared_ptr<AppState> state = port.state ? port.state() : nullptr;
    return command.run(commands::CommandInput{args, std::move(app), std::move(state)});
}

// Answers the call, except one whose body means no answer: that call's answer is kept, unused, until the process
// ends, since dropping it would settle the call too.
void settle(CallPort& port, commands::Outcome outcome) {
    if (!commands::is_no_answer(outcome)) {
        port.answer(std::move(outcome));
        return;
    }
    static std::mutex mutex;
    // Never destroyed: a rejection sent on the way out would still reach the page.
    static auto* kept = new std::vector<std::move_only_function<void(commands::Outcome)>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(port.answer));
}

}  // namespace

bool route_command(std::string_view name, nlohmann::json args, shell::AppHandle app, CallPort port) {
    const commands::Command* command = commands::find_command(name);
    if (!command) return false;
    if (command->runs == commands::Runs::main) {
        commands::Outcome outcome = run(*command, args, std::move(app), port);
        settle(port, std::move(outcome));
        return true;
    }
    auto spawn = std::move(port.spawn);
    spawn([command, args = std::move(args), app = std::move(app), port = std::move(port)]() mutable {
        commands::Outcome outcome = run(*command, args, std::move(app), port);
        settle(port, std::move(outcome));
    });
    return true;
}

}  // namespace hml::core
