// The one list of the page's 24 commands: name, where each runs, its arguments in order, and its body.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace hml::commands {

enum class ArgKind { state, app, text, flag, optional_text, settings };
enum class Runs { main, task };  // main: inside the dispatch on the main thread; task: on the task pool

struct ArgSpec {
    std::string_view name;  // the payload key; "state" and "app" are not read from the payload
    ArgKind kind;
};

// Refused before the body ran (the shell's plain text), or the command's own Error.
using Rejection = std::variant<std::string, core::Error>;
// The answer of one call: the result's JSON text, or its rejection.
using Outcome = std::expected<std::string, Rejection>;

// The result of a body whose call stays unanswered: the process ends instead (a successful update), and the page
// must not move on meanwhile. Its outcome is an empty text, which no JSON answer can be.
struct NoAnswer {};
bool is_no_answer(const Outcome& outcome);

struct CommandInput {
    const nlohmann::json& args;             // the page's argument object
    shell::AppHandle app;                   // for commands that take `app`
    std::shared_ptr<core::AppState> state;  // null when the shell holds none
};

struct Command {
    std::string_view name;
    Runs runs;
    std::vector<ArgSpec> args;
    // Reads the arguments in order, then runs the body; never throws.
    std::function<Outcome(const CommandInput&)> run;
};

std::span<const Command> command_table();
const Command* find_command(std::string_view name);  // exact, byte for byte

}  // namespace hml::commands
