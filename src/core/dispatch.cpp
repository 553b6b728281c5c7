/*
 * Connects the shell's calls to the command router. A call's responder, task spawner and state
 * lookup are wrapped into a CallPort, so the router can run a command here or in a spawned task
 * without touching the shell's call object. The outcome comes back through the port's answer
 * callback, which resolves or rejects the page's request.
 */
#include "core/dispatch.hpp"

#include "core/route.hpp"
#include "shell/shell.hpp"

namespace hml::core {

namespace {

void settle(shell::Responder& responder, commands::Outcome outcome) {
    // The router holds back outcomes that mean no answer, so a success arriving here has a value
    // to send.
    if (outcome) {
        responder.resolve(std::move(*outcome));
    } else if (auto* error = std::get_if<Error>(&outcome.error())) {
        // Commands fail in two forms: an Error record reaches the page as an object, a bare text
        // as a JSON string.
        responder.reject(nlohmann::json(error_to_json(*error)));
    } else {
        responder.reject(nlohmann::json(std::get<std::string>(outcome.error())));
    }
}

}  // namespace

bool dispatch_command(shell::Invocation& call) {
    if (!commands::find_command(call.command)) return false;  // the responder stays with the shell
    // The handle is copied into the callbacks because a spawned task may run after `call` is gone.
    shell::AppHandle app = call.app;
    CallPort port{
        .answer = [responder = std::move(call.responder)](
                      commands::Outcome outcome) mutable { settle(responder, std::move(outcome)); },
        .spawn = [app](std::move_only_function<void()> task) { app.spawn(std::move(task)); },
        .state = [app] { return app.state<AppState>(); },
    };
    return route_command(call.command, std::move(call.args), app, std::move(port));
}

}  // namespace hml::core
