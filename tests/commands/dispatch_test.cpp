// The command table and the routing of page calls, without a window: a counting port stands in for the shell, and
// the command bodies meet a fake backend that answers 404 to everything.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <map>
#include <thread>

#include "backend/backend_fixture.hpp"
#include "commands/route.hpp"
#include "commands/table.hpp"
#include "core/settings_file.hpp"
#include "support/http_server.hpp"
#include "support/loopback_only.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

using commands::Outcome;
using nlohmann::json;

// Each test gets a fresh fixture: its own folder, fake server and state. Tests drive it through
// route(), which plays the part of the shell and hands back what a command did as a Call. SetUp
// points both the settings and the endpoints at the fake, because a command may use either.
class Dispatch : public testing::Test {
  protected:
    void SetUp() override {
        // One client fills both client slots of the state, so API calls and downloads alike run
        // with the short time-outs.
        auto client = test::short_client();
        state = new_app_state_in(dir.path(), client, client);
        state->endpoints = test::loopback_endpoints(backend.url());
        use_fake_backend();
    }
    // Again after a call that put the default backend address back (reset_settings, save_settings with {}).
    void use_fake_backend() {
        // This changes the record in memory and writes no settings.json.
        // BadArgumentsAreRefusedBeforeTheBodyRuns depends on that, since it takes the missing file
        // as proof that save_settings did not run.
        state->settings.with([&](Settings& s) { s.backend_url = backend.url(); });
    }

    // What one routed call did. The answers are counted, not flagged, so that a second answer
    // shows as 2; outcome then holds the later one. It stays empty when nothing answered, so tests
    // check answers or outcome before they look inside.
    struct Call {
        bool handled = false;
        int answers = 0;
        bool spawned = false;
        std::optional<Outcome> outcome;
    };

    // Routes one call; tasks run on a thread of their own, as on the pool, and are waited for.
    Call route(std::string_view name, json args, bool with_state = true) {
        // The port's callbacks write to this local by reference, possibly from the task's thread.
        // That is sound only because the thread is joined before the function returns; the join
        // also makes those writes visible here without a lock.
        Call call;
        std::thread task;
        commands::CallPort port{
            .answer =
                [&call](Outcome o) {
                    call.answers++;
                    call.outcome = std::move(o);
                },
            .spawn =
                [&](std::move_only_function<void()> t) {
                    call.spawned = true;
                    // A call may spawn at most one task: assigning over a thread that is still
                    // joinable ends the whole test program.
                    task = std::thread(std::move(t));
                },
            .state = [this, with_state] { return with_state ? state : nullptr; },
        };
        // Checked before each routed call, so a state that names a host elsewhere is reported by
        // command name. A test that changes the backend address on purpose has to set
        // backend_off_machine first.
        EXPECT_TRUE(backend_off_machine || test::names_only_loopback(*state)) << name;
        call.handled = commands::route_command(name, std::move(args), shell::AppHandle(), std::move(port));
        // Commands that run on the main side spawn nothing, so there may be no thread to join.
        if (task.joinable()) task.join();
        return call;
    }

    // apply_update then finds no copy it may replace, so no test can overwrite the test program.
    test::ScopedEnv no_self_replace{"HML_UPDATED", "1"};
    // The order of these members matters: they are destroyed from the bottom up, so the fixture
    // lets go of the state before the server it talks to and the folder it writes in go away.
    test::TempDir dir;
    test::HttpServer backend;  // every outside host too; answers 404 to everything
    std::shared_ptr<AppState> state;
    bool backend_off_machine = false;  // only behind a proxy that stands in for the way out
};

// Arguments every command accepts.
const std::map<std::string, json> good_args = {
    {"startup", json::object()},
    {"save_settings", {{"settings", json::object()}}},
    {"reset_settings", json::object()},
    {"gallery", json::object()},
    {"stop_game", json::object()},
    {"open_folder", {{"which", "game"}}},
    {"play", {{"repair", false}}},
    {"java_info", json::object()},
    {"account", json::object()},
    {"backend_config", json::object()},
    {"login", {{"login", "a"}, {"password", "p"}}},
    {"register_start", {{"name", "n"}, {"email", "e"}, {"password", "p"}, {"code", "extra"}, {"agree", true}}},
    {"register_confirm", {{"email", "e"}, {"code", "123456"}}},
    {"reset_start", {{"email", "e"}}},
    {"reset_confirm", {{"email", "e"}, {"code", "1"}, {"password", "p"}}},
    {"google_login", json::object()},
    {"logout", json::object()},
    {"set_skin", {{"png", "iVBOR"}, {"slim", true}}},
    {"clear_skin", json::object()},
    {"player_skin", {{"name", "Steve"}}},
    {"packs", json::object()},
    {"server_status", json::object()},
    {"check_update", json::object()},
    {"apply_update", json::object()},
};

// Turns a table row into one line of text, so that the whole table can be compared as a list of
// strings. A command `play` that runs as a task and takes the app, the state and a flag `repair`
// becomes "play task: app(app) state(state) repair(flag)".
std::string describe(const commands::Command& c) {
    // Indexed by the numeric value of the argument's kind, so the order here must follow the
    // enumerators. A new kind needs its word here too, or the lookup reads past the end.
    static const char* kinds[] = {"state", "app", "text", "flag", "optional text", "settings"};
    std::string out = std::string(c.name) + (c.runs == commands::Runs::main ? " main:" : " task:");
    for (const auto& a : c.args) out += " " + std::string(a.name) + "(" + kinds[static_cast<int>(a.kind)] + ")";
    return out;
}

// The comparison covers order as well as content: moving a row, renaming an argument or changing
// where a command runs fails here. The argument names are part of what the page sends, so such a
// change needs a matching one there.
TEST_F(Dispatch, TableListsTheTwentyFourCommands) {
    std::vector<std::string> rows;
    for (const auto& c : commands::command_table()) rows.push_back(describe(c));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "startup main: state(state)",
                        "save_settings main: state(state) settings(settings)",
                        "reset_settings main: state(state)",
                        "gallery main: state(state)",
                        "stop_game main: state(state)",
                        "open_folder main: state(state) which(text)",
                        "play task: app(app) state(state) repair(flag)",
                        "java_info task: state(state)",
                        "account task: state(state)",
                        "backend_config task: state(state)",
                        "login task: state(state) login(text) password(text)",
                        "register_start task: state(state) name(text) email(text) password(text)",
                        "register_confirm task: state(state) email(text) code(text)",
                        "reset_start task: state(state) email(text)",
                        "reset_confirm task: state(state) email(text) code(text) password(text)",
                        "google_login task: state(state) name(optional text)",
                        "logout task: state(state)",
                        "set_skin task: state(state) png(text) slim(flag)",
                        "clear_skin task: state(state)",
                        "player_skin task: state(state) name(text)",
                        "packs task: state(state)",
                        "server_status task: state(state)",
                        "check_update task: state(state)",
                        "apply_update task: app(app) state(state)",
                    }));
}

TEST_F(Dispatch, UnknownNamesAreLeftToTheShell) {
    // Near misses of real names: wrong case, a trailing space, a trailing newline. They show that
    // names are matched exactly, without trimming or folding. The arguments are good ones for
    // `play`, so nothing but the name can be the reason.
    for (const char* name : {"Play", "play ", "", "startup\n", "plugin:event|listen"}) {
        Call call = route(name, good_args.at("play"));
        EXPECT_FALSE(call.handled) << name;
        // An unhandled call must leave the port untouched, because the shell goes on to deal with
        // it and would otherwise answer a second time.
        EXPECT_EQ(call.answers, 0);
        EXPECT_FALSE(call.spawned);
    }
}

TEST_F(Dispatch, EveryCallIsAnsweredExactlyOnceWhereItRuns) {
    for (const auto& c : commands::command_table()) {
        // One good set of arguments, then an empty object, an array and a bare string, so both the
        // body's answer and the refusal are counted. A command added to the table without an entry
        // in good_args makes at() throw here.
        for (json args : {good_args.at(std::string(c.name)), json::object(), json::array({1, 2}), json("text")}) {
            Call call = route(c.name, args);
            EXPECT_TRUE(call.handled) << c.name;
            EXPECT_EQ(call.answers, 1) << c.name << " " << args;
            // This holds for refused arguments as well: `play` with an empty object still spawns
            // its task, and the refusal comes out of that same single answer.
            EXPECT_EQ(call.spawned, c.runs == commands::Runs::task) << c.name;
            // All the calls share one state, so the address has to be restored before the next
            // route() checks it for loopback.
            use_fake_backend();
        }
    }
    EXPECT_FALSE(backend.requests().empty());  // the bodies met the fake
}

// The text is compared whole, so the wording, the backquotes and the quoted value are all part of
// what the page can rely on.
struct Refusal {
    const char* command;
    json args;
    const char* text;  // the shell's plain text
};

TEST_F(Dispatch, BadArgumentsAreRefusedBeforeTheBodyRuns) {
    // The cases separate a missing key from a null one: `login` without its key is "missing
    // required key", while `which` set to null is an invalid type. With several arguments missing,
    // the first in table order is named, so an empty object for `login` complains of `login`, not
    // `password`. An array counts as having no keys at all. The hue 70000 has the right type but
    // exceeds 65535, the largest u16, and so gives "invalid value".
    const std::vector<Refusal> cases = {
        {"play", json::object(), "invalid args `repair` for command `play`: missing required key `repair`"},
        {"play",
         {{"repair", "true"}},
         "invalid args `repair` for command `play`: invalid type: string \"true\", expected a boolean"},
        {"play",
         {{"repair", 1}},
         "invalid args `repair` for command `play`: invalid type: integer `1`, expected a boolean"},
        {"google_login",
         {{"name", 5}},
         "invalid args `name` for command `google_login`: invalid type: integer `5`, expected a string"},
        {"login", json::object(), "invalid args `login` for command `login`: missing required key `login`"},
        {"login", json::array({"a", "p"}), "invalid args `login` for command `login`: missing required key `login`"},
        {"login", {{"login", "a"}}, "invalid args `password` for command `login`: missing required key `password`"},
        {"login",
         {{"Login", "a"}, {"password", "p"}},
         "invalid args `login` for command `login`: missing required key `login`"},
        {"set_skin",
         {{"png", "x"}, {"slim", nullptr}},
         "invalid args `slim` for command `set_skin`: invalid type: null, expected a boolean"},
        {"open_folder",
         {{"which", nullptr}},
         "invalid args `which` for command `open_folder`: invalid type: null, expected a string"},
        {"save_settings", json::object(),
         "invalid args `settings` for command `save_settings`: missing required key `settings`"},
        {"save_settings",
         {{"settings", nullptr}},
         "invalid args `settings` for command `save_settings`: invalid type: null, expected struct Settings"},
        {"save_settings",
         {{"settings", "x"}},
         "invalid args `settings` for command `save_settings`: invalid type: string \"x\", expected struct Settings"},
        {"save_settings",
         {{"settings", 5}},
         "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected struct Settings"},
        {"save_settings",
         {{"settings", {{"hue", 70000}}}},
         "invalid args `settings` for command `save_settings`: invalid value: integer `70000`, expected u16"},
    };
    for (const auto& r : cases) {
        Call call = route(r.command, r.args);
        ASSERT_EQ(call.answers, 1) << r.command;
        ASSERT_FALSE(*call.outcome) << r.command << " " << r.args;
        // The error is either plain text, which is a refusal of the call itself, or an Error,
        // which comes from a command's body. Finding the text shows that the body was not reached.
        auto* text = std::get_if<std::string>(&call.outcome->error());
        ASSERT_NE(text, nullptr) << r.command << " " << r.args;
        EXPECT_EQ(*text, r.text);
    }
    // Traces that a body would have left: `play` sets busy, and `save_settings` writes the file.
    EXPECT_FALSE(state->busy->load());
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST_F(Dispatch, OptionalTextMayBeMissingOrNull) {
    // Unlike `which` of open_folder, a null here is as good as a missing key. All three forms must
    // get past the argument check and then fail in the body, against a backend that answers 404.
    for (json args : {json::object(), json{{"name", nullptr}}, json{{"name", "Nick"}}}) {
        Call call = route("google_login", args);
        ASSERT_FALSE(*call.outcome);
        EXPECT_TRUE(std::holds_alternative<Error>(call.outcome->error())) << args;  // the body ran
    }
}

// A backend address of plain http off this machine is sent nothing, neither a password nor a token nor a request
// for the pack: every backend call ends before any connection. A proxy on this machine stands where the way out
// would be, so it would see any request, and nothing leaves the machine.
TEST_F(Dispatch, APlainHttpBackendElsewhereIsSentNothing) {
    test::HttpServer proxy;
    test::ScopedEnv via("http_proxy", proxy.url()), no_exceptions("no_proxy", ""), none("NO_PROXY", "");
    // The `.invalid` top-level domain is reserved and never resolves, so even a request that went
    // round the proxy would reach nobody.
    const std::string typed = "http://backend.invalid:8080/base";
    state->settings.with([&](Settings& s) { s.backend_url = typed; });
    // Signed in to this same address, so that commands needing a session, such as `play`, cannot
    // end early for want of one and hide the result being tested.
    state->session.set(Session{"sess-1", 4102444800, "ann", typed});
    backend_off_machine = true;
    const nlohmann::ordered_json refused = error_to_json(error_new("network", "the backend address must use https"));
    for (const char* command :
         {"login", "register_start", "register_confirm", "reset_start", "reset_confirm", "google_login", "account",
          "set_skin", "clear_skin", "packs", "backend_config", "play"}) {
        Call call = route(command, good_args.at(command));
        ASSERT_EQ(call.answers, 1) << command;
        ASSERT_FALSE(*call.outcome) << command;
        auto* error = std::get_if<Error>(&call.outcome->error());
        ASSERT_NE(error, nullptr) << command;
        EXPECT_EQ(error_to_json(*error), refused) << command;
    }
    // The calls whose failures the page never sees; logout last, as it forgets the session.
    for (const auto& [command, answer] : std::vector<std::pair<std::string, std::string>>{
             {"server_status", "[]"}, {"player_skin", "null"}, {"check_update", "null"}, {"logout", "null"}}) {
        Call call = route(command, good_args.at(command));
        // The first test is for an answer at all, the second for success. These commands turn the
        // refused address into their ordinary empty answer, so the page sees no error.
        ASSERT_TRUE(call.outcome && *call.outcome) << command;
        EXPECT_EQ(**call.outcome, answer) << command;
    }
    // Each request that got through is reported with its body, which shows what would have leaked.
    for (const auto& r : proxy.requests()) ADD_FAILURE() << "sent: " << r.method << " " << r.target << " " << r.body;
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_EQ(settings_snapshot(*state).backend_url, typed);  // kept as typed
    EXPECT_FALSE(state->busy->load());
}

TEST_F(Dispatch, SaveSettingsAnswersTheStoredRecord) {
    Call call = route("save_settings", {{"settings", json::array({"localhost:1/", 100})}});
    ASSERT_TRUE(*call.outcome);
    Settings expected = normalize_settings(default_settings());
    expected.backend_url = "http://localhost:1";
    expected.memory_mb = 1024;
    EXPECT_EQ(**call.outcome, settings_to_json(expected));
    EXPECT_EQ(load_settings(dir.path()), expected);
    Call reset = route("reset_settings", json::object());
    ASSERT_TRUE(*reset.outcome);
    EXPECT_EQ(**reset.outcome, settings_to_json(normalize_settings(default_settings())));
}

TEST_F(Dispatch, StopGameAnswersNullAndFiresAStoredChannel) {
    EXPECT_EQ(**route("stop_game", json::object()).outcome, "null");
    // The sender goes into the state, as for a running game, and the receiver stays here to see
    // the signal. The calls before, during and after show that the answer is "null" whether or not
    // there was anything to stop.
    auto [sender, receiver] = make_stop_channel().value();
    state->game_stop.set(std::move(sender));
    EXPECT_EQ(**route("stop_game", json::object()).outcome, "null");
    EXPECT_EQ(receiver.signal(), StopSignal::fired);
    EXPECT_EQ(**route("stop_game", json::object()).outcome, "null");  // none left
}

TEST_F(Dispatch, StartupCarriesTheSettingsAndTheBusyFlag) {
    // Set by hand to the value a fresh state does not have, so a startup answer that ignored the
    // flag would fail.
    state->busy->store(true);
    Call call = route("startup", json::object());
    ASSERT_TRUE(*call.outcome);
    auto info = json::parse(**call.outcome);
    // Both sides are parsed first, so key order and spacing play no part in the comparison.
    EXPECT_EQ(info["settings"], json::parse(settings_to_json(settings_snapshot(*state))));
    EXPECT_EQ(info["version"], HML_VERSION);
    EXPECT_EQ(info["busy"], true);
}

TEST_F(Dispatch, MissingStateIsAPlainTextRefusal) {
    // One command that runs on the main side and one that runs as a task, so both ways to the
    // answer are tried without a state. The error must be plain text, since no body can have run.
    for (const char* name : {"startup", "account"}) {
        Call call = route(name, json::object(), false);
        ASSERT_EQ(call.answers, 1);
        ASSERT_FALSE(*call.outcome);
        EXPECT_TRUE(std::holds_alternative<std::string>(call.outcome->error())) << name;
    }
}

}  // namespace
}  // namespace hml::core
