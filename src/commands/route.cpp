#include "commands/route.hpp"

#include "support/kept_until_exit.hpp"

namespace hml::commands {

namespace {

// Kept, not destroyed at exit: a rejection sent on the way out would still reach the page.
support::KeptUntilExit<std::move_only_function<void(Outcome)>> kept_answers;

Outcome run(const Command& command, const nlohmann::json& args, shell::AppHandle app, CallPort& port) {
    std::shared_ptr<core::AppState> state = port.state ? port.state() : nullptr;
    return command.run(CommandInput{args, std::move(app), std::move(state)});
}

// Answers the call, except one whose body means no answer: that call's answer is kept, unused, until the process
// ends, since dropping it would settle the call too.
void settle(CallPort& port, Outcome outcome) {
    if (!is_no_answer(outcome)) {
        port.answer(std::move(outcome));
        return;
    }
    kept_answers.keep(std::move(port.answer));
}

}  // namespace

bool route_command(std::string_view name, nlohmann::json args, shell::AppHandle app, CallPort port) {
    const Command* command = find_command(name);
    if (!command) return false;
    if (command->runs == Runs::main) {
        Outcome outcome = run(*command, args, std::move(app), port);
        settle(port, std::move(outcome));
        return true;
    }
    auto spawn = std::move(port.spawn);
    spawn([command, args = std::move(args), app = std::move(app), port = std::move(port)]() mutable {
        Outcome outcome = run(*command, args, std::move(app), port);
        settle(port, std::move(outcome));
    });
    return true;
}

}  // namespace hml::commands
