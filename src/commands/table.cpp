/*
 * Binds each command name to its body and its argument list. A row's markers serve twice: spec_of
 * describes them for the table, and read_arg fetches their values when a call comes in. call_body
 * collects those values in a tuple, applies the body to it, and to_outcome turns the result into
 * JSON text or a rejection. The table is built on first use and not changed afterwards.
 */
#include "commands/table.hpp"

#include <tuple>
#include <type_traits>

#include "commands/args.hpp"
#include "commands/backend_commands.hpp"
#include "commands/game_commands.hpp"
#include "commands/page_commands.hpp"
#include "commands/update_commands.hpp"
#include "core/settings_commands.hpp"

namespace hml::commands {

namespace {

// Argument markers: what to read, and under which key.
struct State {};
struct App {};
struct Text {
    std::string_view name;
};
struct Flag {
    std::string_view name;
};
struct OptionalText {
    std::string_view name;
};
struct SettingsRecord {
    std::string_view name;
};

// The overloads pick the kind by marker type. State and App carry fixed names for the listing
// only, while the others pass on the payload key they were given.
ArgSpec spec_of(State) { return {"state", ArgKind::state}; }
ArgSpec spec_of(App) { return {"app", ArgKind::app}; }
ArgSpec spec_of(Text m) { return {m.name, ArgKind::text}; }
ArgSpec spec_of(Flag m) { return {m.name, ArgKind::flag}; }
ArgSpec spec_of(OptionalText m) { return {m.name, ArgKind::optional_text}; }
ArgSpec spec_of(SettingsRecord m) { return {m.name, ArgKind::settings}; }

std::expected<std::reference_wrapper<core::AppState>, std::string> read_arg(State, const CommandInput& in,
                                                                            std::string_view command) {
    // Plain text, not a core::Error, because the body has not run yet.
    if (!in.state) return std::unexpected("no application state for command `" + std::string(command) + "`");
    // The wrapper matters: make_tuple in call_body unwraps it to `AppState&`, so the body works on
    // the shared state and not on a copy.
    return std::ref(*in.state);
}
std::expected<shell::AppHandle, std::string> read_arg(App, const CommandInput& in, std::string_view) { return in.app; }
auto read_arg(Text m, const CommandInput& in, std::string_view command) {
    return read_text_arg(in.args, command, m.name);
}
auto read_arg(Flag m, const CommandInput& in, std::string_view command) {
    return read_flag_arg(in.args, command, m.name);
}
auto read_arg(OptionalText m, const CommandInput& in, std::string_view command) {
    return read_optional_text_arg(in.args, command, m.name);
}
auto read_arg(SettingsRecord m, const CommandInput& in, std::string_view command) {
    return read_settings_arg(in.args, command, m.name);
}

// Compact, with non-ASCII characters kept as they are. The `replace` handler puts a replacement
// character where text is not valid UTF-8; the default handler would throw and turn a finished
// command into a failure.
std::string json_text(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Chooses the answer by the result's type at compile time. A Result with a value is unwrapped and
// sent through again: Result<Json> holding `[]` becomes the Json `[]` and then the text "[]". An
// error at the Result level ends it as a rejection.
template <class T>
Outcome to_outcome(T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, NoAnswer>) {
        // The empty text is what is_no_answer looks for, so no other branch may produce it; a void
        // success therefore gives "null".
        return std::string();
    } else if constexpr (std::is_same_v<V, core::Settings>) {
        return core::settings_to_json(value);
    } else if constexpr (std::is_same_v<V, nlohmann::ordered_json> || std::is_same_v<V, nlohmann::json>) {
        return json_text(nlohmann::ordered_json(value));
    } else if constexpr (std::is_same_v<V, core::Result<void>>) {
        if (!value) return std::unexpected(Rejection(std::move(value.error())));
        return std::string("null");
    } else {
        static_assert(std::is_same_v<V, core::Result<typename V::value_type>>, "unexpected command result");
        if (!value) return std::unexpected(Rejection(std::move(value.error())));
        return to_outcome(std::move(*value));
    }
}

// Ends the recursion: no markers are left and `done` holds every argument. Void bodies need their
// own branch, since there is no value to hand to to_outcome.
template <class Body, class... Done>
Outcome call_body(const Body& body, const CommandInput&, std::string_view, std::tuple<Done...>&& done) {
    if constexpr (std::is_void_v<decltype(std::apply(body, std::move(done)))>) {
        std::apply(body, std::move(done));
        return std::string("null");
    } else {
        return to_outcome(std::apply(body, std::move(done)));
    }
}

// Reads the arguments one by one; the first that cannot be read refuses the call and the body does not run.
template <class Body, class... Done, class Marker, class... Rest>
Outcome call_body(const Body& body, const CommandInput& in, std::string_view command, std::tuple<Done...>&& done,
                  const Marker& marker, const Rest&... rest) {
    auto value = read_arg(marker, in, command);
    if (!value) return std::unexpected(Rejection(std::move(value.error())));
    // Moves the new value to the end of the tuple and goes on with the remaining markers. For
    // `login` it grows from () to (state), (state, login) and (state, login, password), which is
    // the body's parameter order.
    return call_body(body, in, command, std::tuple_cat(std::move(done), std::make_tuple(std::move(*value))), rest...);
}

// Builds the argument list and the reader from the same markers, so the two cannot disagree. The
// body and markers are copied into the function; `name` is only a view, so it must point to text
// that outlives the table, as a literal does.
template <class Body, class... Markers>
Command command(std::string_view name, Runs runs, Body body, Markers... markers) {
    return Command{name, runs, {spec_of(markers)...}, [name, body, markers...](const CommandInput& in) -> Outcome {
                       try {
                           return call_body(body, in, name, std::tuple<>(), markers...);
                       } catch (...) {
                           // No exception leaves a command: it becomes the call's one answer.
                           auto failure = core::task_failure_from(std::current_exception());
                           // Gives the page the same kind of rejection as an error returned by the
                           // body. It also keeps a throwing body from leaving a pool task before
                           // the call is settled.
                           return std::unexpected(Rejection(core::error_from_task(failure)));
                       }
                   }};
}

// Markers must stand in the order of the body's parameters, because they are applied by position.
// Swapping two Text markers, such as "email" and "code", would still compile and pass each text to
// the wrong parameter.
std::vector<Command> build_table() {
    using enum Runs;
    std::vector<Command> t;
    t.push_back(command("startup", main, startup, State{}));
    t.push_back(command("save_settings", main, core::save_settings, State{}, SettingsRecord{"settings"}));
    t.push_back(command("reset_settings", main, core::reset_settings, State{}));
    t.push_back(command("gallery", main, gallery, State{}));
    t.push_back(command("stop_game", main, stop_game, State{}));
    t.push_back(command("open_folder", main, open_folder, State{}, Text{"which"}));
    t.push_back(command("play", task, play, App{}, State{}, Flag{"repair"}));
    t.push_back(command("java_info", task, java_info, State{}));
    t.push_back(command("account", task, account, State{}));
    t.push_back(command("backend_config", task, backend_config, State{}));
    t.push_back(command("login", task, login, State{}, Text{"login"}, Text{"password"}));
    t.push_back(
        command("register_start", task, register_start, State{}, Text{"name"}, Text{"email"}, Text{"password"}));
    t.push_back(command("register_confirm", task, register_confirm, State{}, Text{"email"}, Text{"code"}));
    t.push_back(command("reset_start", task, reset_start, State{}, Text{"email"}));
    t.push_back(command("reset_confirm", task, reset_confirm, State{}, Text{"email"}, Text{"code"}, Text{"password"}));
    t.push_back(command("google_login", task, google_login, State{}, OptionalText{"name"}));
    t.push_back(command("logout", task, logout, State{}));
    t.push_back(command("set_skin", task, set_skin, State{}, Text{"png"}, Flag{"slim"}));
    t.push_back(command("clear_skin", task, clear_skin, State{}));
    t.push_back(command("player_skin", task, player_skin, State{}, Text{"name"}));
    t.push_back(command("packs", task, packs, State{}));
    t.push_back(command("server_status", task, server_status, State{}));
    t.push_back(command("check_update", task, check_update, State{}));
    t.push_back(command("apply_update", task, apply_update, App{}, State{}));
    return t;
}

}  // namespace

// Success is tested first: a rejection with empty text is still an answer and must reach the page.
bool is_no_answer(const Outcome& outcome) { return outcome && outcome->empty(); }

std::span<const Command> command_table() {
    // Initialized once, even when several threads ask first. The vector is not changed later, so
    // the Command pointers that route_command carries into its tasks stay valid.
    static const std::vector<Command> table = build_table();
    return table;
}

// Scans the table in order and returns the first match, or null for an unknown name. Case counts:
// "Play" does not find "play".
const Command* find_command(std::string_view name) {
    for (const Command& c : command_table()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace hml::commands
