// Routing one page call to its command: main-thread commands run at once, the others become one task each.
// Every routed call is answered exactly once through `answer`, but for a body's `NoAnswer`: that call is never
// answered, the process ends instead.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/table.hpp"

namespace hml::commands {

struct CallPort {
    std::move_only_function<void(Outcome)> answer;               // settles the page's call
    std::function<void(std::move_only_function<void()>)> spawn;  // a task on the command pool
    std::function<std::shared_ptr<core::AppState>()> state;      // the shell's managed AppState
};

// False for a name that is none of the 24: nothing ran and `answer` was not called.
bool route_command(std::string_view name, nlohmann::json args, shell::AppHandle app, CallPort port);

}  // namespace hml::commands
