/*
 * Wraps a shell invocation in a CallPort, routes it to its command and turns the outcome back into
 * the shell's resolve or reject.
 */
#include "commands/dispatch.hpp"

#include "commands/route.hpp"
#include "shell/shell.hpp"

namespace hml::commands {

namespace {

void settle(shell::Responder& responder, Outcome outcome) {
    if (outcome) {
        responder.resolve(std::move(*outcome));
    } else if (auto* error = std::get_if<core::Error>(&outcome.error())) {
        responder.reject(nlohmann::json(core::error_to_json(*error)));
    } else {
        responder.reject(nlohmann::json(std::get<std::string>(outcome.error())));
    }
}

}  // namespace

bool dispatch_command(shell::Invocation& call) {
    // Must come before the port below, which moves the responder out of the call.
    if (!find_command(call.command)) return false;  // the responder stays with the shell
    // Copied into the port's lambdas, since `state` is also called from a pool task, after this
    // function has returned.
    shell::AppHandle app = call.app;
    CallPort port{
        .answer = [responder =
                       std::move(call.responder)](Outcome outcome) mutable { settle(responder, std::move(outcome)); },
        .spawn = [app](std::move_only_function<void()> task) { app.spawn(std::move(task)); },
        .state = [app] { return app.state<core::AppState>(); },
    };
    return route_command(call.command, std::move(call.args), app, std::move(port));
}

}  // namespace hml::commands
