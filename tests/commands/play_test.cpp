// play against a fake backend: the rejections with the requests sent, `busy`, the folder locks and the session file
// after each, and whole launches with a shell script standing in for java.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "backend/build_api_client.hpp"
#include "commands/play_steps.hpp"
#include "install/download/client.hpp"
#include "support/child_process.hpp"
#include "support/descriptors_used_up.hpp"
#include "support/dir_lock.hpp"
#include "support/http_server.hpp"
#include "support/library_text.hpp"
#include "support/loopback_only.hpp"
#include "support/temp_dir.hpp"

namespace hml::commands {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view manifest_body =
    R"({"game": {"minecraft": "1.21.1", "neoforge": "21.1.5", "java": 21}, "version": "7", "files": []})";

// The 401 as the backend words it. Play passes on both code and message, so the tests expect
// {"unauthorized", "expired", true}, where true marks an error that came from the backend.
test::Reply unauthorized() { return test::Reply::json(R"({"error": "unauthorized", "message": "expired"})", 401); }

// What the shell was told during a Play. The mutex guards the lists and the counter, which are
// written from the watcher's thread too. A promise can be set only once, so one fixture can see
// one game end; a second would throw in the recorder.
struct Events {
    std::mutex mutex;
    std::vector<std::string> stages;
    std::vector<install::GameEvent> games;
    int hidden = 0;
    std::promise<void> ended;
};

struct Fixture {
    test::TempDir dir;
    test::HttpServer backend;
    std::shared_ptr<core::AppState> state;
    // Shared with the recorders: the game's watcher, a detached thread, may still be inside one when the test ends.
    std::shared_ptr<Events> shared_events = std::make_shared<Events>();
    // A reference into the object above, so it has to be declared after shared_events, which is
    // initialised first.
    Events& events = *shared_events;
    int installs = 0;
    install::InstallResult result;               // what the stand-in installer yields
    std::function<void()> in_install;            // runs inside the stand-in installer; may throw
    std::optional<support::DirLock> other_copy;  // a lock held as another copy of the launcher would hold it

    explicit Fixture(bool signed_in = true) {
        state = core::new_app_state_in(dir / "data", backend::build_api_client(), install::new_download_client());
        core::Settings settings = state->settings.get();
        settings.backend_url = backend.url();
        settings.game_dir = (dir / "game").string();
        settings.pack = "p1";
        // "hide" makes a launch call hide_window, which the recorder counts.
        settings.after_launch = "hide";
        state->settings.set(settings);
        state->endpoints = test::loopback_endpoints(backend.url());
        if (signed_in) {
            core::Session session{"sess-1", 4102444800, "Alex", backend.url()};
            // The session goes both to disk and into memory, because a rejection that forgets it
            // must clear both, and Rejections checks each.
            EXPECT_TRUE(core::save_session(session, state->data_dir));
            state->session.set(session);
        }
        backend.route("GET", "/v1/launcher/me", [](const test::SeenRequest&) {
            return test::Reply::json(R"({"name": "Alex", "uuid": "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})");
        });
        backend.route("GET", "/v1/launcher/manifest",
                      [](const test::SeenRequest&) { return test::Reply::json(std::string(manifest_body)); });
        backend.route("POST", "/v1/launcher/me/token", [](const test::SeenRequest&) {
            return test::Reply::json(R"({"token": "game-token-42", "ticket": null})");
        });
        // A program that ends at once, for tests that never get as far as a start. Tests that
        // launch put their own script here. The version has no libraries, so none can be missing.
        result.java = "/bin/false";
        result.vanilla_version.id = "1.21.1";
        result.vanilla_version.main_class = "Main";
        result.loader_version.id = "neoforge-21.1.5";
        result.client_jar = dir / "game" / "versions" / "neoforge-21.1.5" / "neoforge-21.1.5.jar";
    }

    // The callbacks hold the shared events by value and never `this`, so one that runs late
    // touches nothing that belonged to the fixture.
    PlayShell shell() {
        PlayShell s;
        s.progress = install::ProgressFn([events = shared_events](install::Progress p) {
            std::lock_guard lock(events->mutex);
            events->stages.push_back(p.stage);
        });
        s.effects.emit = [events = shared_events](const install::GameEvent& e) {
            std::lock_guard lock(events->mutex);
            events->games.push_back(e);
            // Set last and with the mutex held: a test that waits for the promise and then takes
            // the mutex finds the end event already in the list.
            if (!e.running) events->ended.set_value();
        };
        s.effects.show_window = [] {};
        s.hide_window = [events = shared_events] {
            std::lock_guard lock(events->mutex);
            ++events->hidden;
        };
        return s;
    }

    core::Result<void> play(bool repair = false) {
        EXPECT_TRUE(test::names_only_loopback(*state));
        return play_with(
            *state, repair, shell(), [this](const install::InstallJob& job, const backend::Manifest&, bool) {
                // Counted before in_install may throw, so a failed install counts as well.
                // AThrowFromBelowLeavesBusyClear relies on this when it expects 2.
                ++installs;
                EXPECT_EQ(job.instance_dir, dir / "game" / "instances" / "p1");
                EXPECT_TRUE(locked(job.data_dir) && locked(job.game_dir)) << "the install runs without the locks";
                if (in_install) in_install();
                return core::Result<install::InstallResult>(result);
            });
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : backend.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
    bool session_file() const { return std::filesystem::exists(state->data_dir / "session.json"); }

    // Whether a holder has the folder's lock: another owner, in this process too, is refused while one does.
    static bool locked(const std::filesystem::path& dir) {
        // There are three outcomes: an error, an empty value when someone else holds the lock, and
        // the lock itself. Only the empty value means locked. A lock that was obtained is released
        // on return, so asking does not leave the folder taken.
        auto lock = support::try_lock_dir(dir);
        EXPECT_TRUE(lock) << lock.error().message;
        return lock && !*lock;
    }
    bool folders_free() const { return !locked(dir / "data") && !locked(dir / "game"); }
};

const std::string me = "GET /v1/launcher/me", manifest = "GET /v1/launcher/manifest?pack=p1",
                  token = "POST /v1/launcher/me/token";

// Each case spoils one thing in a working fixture. The list of requests shows how far Play got:
// none for a missing session or a taken folder, all three when a library turns out to be missing
// just before the start.
TEST(Play, Rejections) {
    // clang-format off
    struct Case {
        std::string name;
        std::function<void(Fixture&)> arrange;
        core::Error error;
        std::vector<std::string> requests;
        // busy stays set only where it was set beforehand, since that flag belongs to the other
        // Play. The session is forgotten after a 401 from the account or token request, which
        // carry it, but kept after one from the manifest, which is asked without it.
        bool busy_after, session_after;
        int installs;
    } cases[] = {
        {"no session", [](Fixture& f) { core::clear_session(*f.state); }, {"unauthorized", "", true}, {}, false, false,
         0},
        {"a play already running", [](Fixture& f) { f.state->busy->store(true); }, {"already_running", "", false}, {},
         true, true, 0},
        {"another copy holds the data folder",
         [](Fixture& f) { f.other_copy = *support::try_lock_dir(f.dir / "data"); }, {"already_running", "", false}, {},
         false, true, 0},
        {"another copy holds the game folder",
         [](Fixture& f) { f.other_copy = *support::try_lock_dir(f.dir / "game"); }, {"already_running", "", false}, {},
         false, true, 0},
        {"account unauthorized",
         [](Fixture& f) { f.backend.route("GET", "/v1/launcher/me", [](auto&) { return unauthorized(); }); },
         {"unauthorized", "expired", true}, {me}, false, false, 0},
        {"manifest unauthorized keeps the session",
         [](Fixture& f) { f.backend.route("GET", "/v1/launcher/manifest", [](auto&) { return unauthorized(); }); },
         {"unauthorized", "expired", true}, {me, manifest}, false, true, 0},
        {"game token unauthorized",
         [](Fixture& f) { f.backend.route("POST", "/v1/launcher/me/token", [](auto&) { return unauthorized(); }); },
         {"unauthorized", "expired", true}, {me, manifest, token}, false, false, 1},
        {"missing library spawns nothing",
         [](Fixture& f) { f.result.loader_version.libraries.push_back(install::Library{"a:b:1", {}, {}, {}}); },
         {"install_incomplete", "a:b:1", false}, {me, manifest, token}, false, true, 1},
    };
    // clang-format on
    for (auto& c : cases) {
        // A new fixture for each case, so a session lost or a lock taken in one cannot affect the
        // next.
        Fixture f;
        c.arrange(f);
        auto played = f.play();
        ASSERT_FALSE(played) << c.name;
        EXPECT_EQ(played.error(), c.error) << c.name;
        EXPECT_EQ(f.paths(), c.requests) << c.name;
        EXPECT_EQ(f.state->busy->load(), c.busy_after) << c.name;
        EXPECT_EQ(f.session_file(), c.session_after) << c.name;
        EXPECT_EQ(f.state->session.get().has_value(), c.session_after) << c.name;
        EXPECT_EQ(f.installs, c.installs) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f.state->data_dir / "logs" / "game.log")) << c.name;
        EXPECT_TRUE(f.events.games.empty()) << c.name;
        // The test's own lock must go first, or the folders would look taken by Play.
        f.other_copy.reset();
        EXPECT_TRUE(f.folders_free()) << c.name;
    }
}

// A game folder that is a file cannot be locked: an "io" error like any other failing folder, before any request.
TEST(Play, AFolderThatCannotBeLockedIsAnIoError) {
    Fixture f;
    test::write_bytes(f.dir / "game", "not a folder");
    auto played = f.play();
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().code, "io");
    EXPECT_FALSE(played.error().backend);
    EXPECT_EQ(f.paths(), std::vector<std::string>{});
    EXPECT_FALSE(f.state->busy->load());
    // Only the data folder is asked about: locked() reports a failure of its own for a path that
    // cannot be locked, as the game path here cannot.
    EXPECT_FALSE(Fixture::locked(f.dir / "data"));
}

// A game that "stop game" could not reach is not started: without a descriptor for the stop request the Play fails
// with the reason, before it asks or writes anything.
TEST(Play, NoDescriptorForTheStopRequestFailsThePlay) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime looks at memory through a pipe of its own, which a full table refuses: it would report
    // every check it cannot make. The channel's own test runs there.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    Fixture f;
    core::Result<void> played;
    {
        // The fixture is built before the table is filled and the checks run after this scope has
        // ended, because both need descriptors of their own. Only play() meets the full table.
        test::DescriptorsUsedUp full;
        played = f.play();
    }
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), core::error_new("internal", "no descriptor to carry a stop request: " +
                                                              hml::test::os_error_text(EMFILE)));
    EXPECT_EQ(f.paths(), std::vector<std::string>{});
    EXPECT_EQ(f.installs, 0);
    EXPECT_FALSE(f.state->busy->load());
    EXPECT_TRUE(f.folders_free());
    EXPECT_TRUE(f.events.games.empty());
}

// What the install pipeline can throw from deep inside: a thread that cannot be made, memory that runs out.
TEST(Play, AThrowFromBelowLeavesBusyClear) {
    const std::vector<std::function<void()>> throws = {
        [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread"); },
        [] { throw std::bad_alloc(); },
    };
    for (std::size_t i = 0; i < throws.size(); ++i) {
        Fixture f;
        f.in_install = throws[i];
        // The exception passes through play to its caller and is not turned into an error result,
        // so busy and the locks have to be released while the stack unwinds.
        EXPECT_ANY_THROW((void)f.play()) << i;
        EXPECT_FALSE(f.state->busy->load()) << i;
        // The next Play is not refused: it runs again up to the installer.
        f.in_install = [] { throw std::bad_alloc(); };
        // Getting bad_alloc, and not an already_running result, shows that the second Play passed
        // the busy check and took both locks again.
        EXPECT_THROW((void)f.play(), std::bad_alloc) << i;
        EXPECT_EQ(f.installs, 2) << i;
        EXPECT_FALSE(f.state->busy->load()) << i;
        EXPECT_TRUE(f.folders_free()) << i;
        EXPECT_TRUE(f.events.games.empty()) << i;
    }
}

TEST(Play, EmptyPackAsksForDefault) {
    Fixture f;
    // The 500 ends Play right after the manifest request, which is all this test needs to see.
    f.backend.route("GET", "/v1/launcher/manifest", [](auto&) { return test::Reply::json("{}", 500); });
    auto settings = f.state->settings.get();
    settings.pack = "";
    f.state->settings.set(settings);
    ASSERT_FALSE(f.play());
    EXPECT_EQ(f.paths(), (std::vector<std::string>{me, "GET /v1/launcher/manifest?pack=default"}));
    EXPECT_FALSE(f.state->busy->load());
}

TEST(Play, LaunchesWithTheTokenOnlyInTheEnvironment) {
    Fixture f;
    // The stand-in for java prints what the game would see, then ends with status 3.
    std::filesystem::path java = f.dir / "java";
    // The script writes its arguments first, so they are the first line of the log, then its
    // working folder and the chosen variables. Status 3 is unlikely to come from anything else and
    // must turn up in the end event.
    test::write_bytes(java,
                      "#!/bin/sh\necho \"argv: $*\"\necho \"cwd: $(pwd)\"\n"
                      "env | grep -E '^(HMC_|PIPEWIRE_PROPS=)' | sort\nexit 3\n");
    std::filesystem::permissions(java, std::filesystem::perms::owner_all);
    // The real installer is replaced and makes no folders, so the game's working folder has to be
    // made here.
    std::filesystem::create_directories(f.dir / "game" / "instances" / "p1");
    f.result.java = java.string();
    ::setenv("HMC_TICKET", "inherited", 1);
    ::setenv("PIPEWIRE_PROPS", "{ mine = 1 }", 1);
    // The two variables are set only around this call: the game gets its environment when it is
    // started, before play returns.
    auto played = f.play();
    ::unsetenv("HMC_TICKET");
    ::unsetenv("PIPEWIRE_PROPS");
    ASSERT_TRUE(played) << played.error().code << " " << played.error().message;
    // The log is complete only after the game has ended, so nothing is read before that.
    ASSERT_EQ(f.events.ended.get_future().wait_for(10s), std::future_status::ready);

    std::lock_guard lock(f.events.mutex);
    EXPECT_EQ(f.events.stages, (std::vector<std::string>{"account", "launch"}));
    EXPECT_EQ(f.events.games, (std::vector<install::GameEvent>{{true, std::nullopt, false}, {false, 3, false}}));
    EXPECT_EQ(f.events.hidden, 1);
    EXPECT_FALSE(f.state->busy->load());
    EXPECT_EQ(f.paths(), (std::vector<std::string>{me, manifest, token}));
    for (const auto& r : f.backend.requests()) {
        // The manifest is asked for without the session token; the account and token requests must
        // carry it.
        auto expected = r.path == "/v1/launcher/manifest" ? std::nullopt : std::optional<std::string>("Bearer sess-1");
        EXPECT_EQ(r.header("authorization"), expected) << r.path;
    }

    std::string log = test::read_bytes(f.state->data_dir / "logs" / "game.log");
    // The search for the token is limited to the argument line, because further down the log holds
    // it rightly, as HMC_TOKEN. Arguments can be read by other users of the machine through the
    // process list.
    std::string argv_line = log.substr(0, log.find('\n'));
    EXPECT_EQ(argv_line.find("game-token-42"), std::string::npos) << log;
    EXPECT_NE(argv_line.find("-Xmx4096M -Xms1024M"), std::string::npos) << log;
    EXPECT_TRUE(argv_line.ends_with(" Main")) << log;
    EXPECT_NE(log.find("cwd: " + (f.dir / "game" / "instances" / "p1").string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HMC_TOKEN=game-token-42\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HMC_BACKEND_URL=" + f.backend.url() + "\n"), std::string::npos) << log;
    // The backend gave a null ticket, so the value inherited from the launcher's own environment
    // must be removed, not passed on. PIPEWIRE_PROPS is the opposite case: what the player has set
    // is kept.
    EXPECT_EQ(log.find("HMC_TICKET"), std::string::npos) << log;
    EXPECT_NE(log.find("PIPEWIRE_PROPS={ mine = 1 }\n"), std::string::npos) << log;
}

// The watcher keeps both folders locked while the game runs and gives them back when it ends; the game itself
// carries neither.
TEST(Play, TheGameHoldsTheFoldersUntilItEnds) {
    Fixture f;
    const std::filesystem::path java = f.dir / "java", fds = f.dir / "game-fds", hold = f.dir / "hold";
    // The script lists where its open descriptors point, then runs on for as long as the hold file
    // exists. The list is written under another name and moved into place, so the waiting test
    // never reads half of it.
    test::write_bytes(java, "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done > " + fds.string() +
                                ".tmp\nmv " + fds.string() + ".tmp " + fds.string() + "\nwhile [ -e " + hold.string() +
                                " ]; do sleep 0.02; done\n");
    std::filesystem::permissions(java, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(f.dir / "game" / "instances" / "p1");
    // It must exist before the start, or the script would end at once and the locks could be gone
    // before they are checked.
    test::write_bytes(hold, "");
    f.result.java = java.string();
    auto played = f.play();
    ASSERT_TRUE(played) << played.error().code << " " << played.error().message;
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(fds); }, 10s, 10ms));

    EXPECT_TRUE(Fixture::locked(f.dir / "data"));
    EXPECT_TRUE(Fixture::locked(f.dir / "game"));
    // The leading newline lets every line be matched with a newline on both sides, so only the
    // folder itself counts: an open data/logs/game.log is no match for data.
    std::string open_in_game = "\n" + test::read_bytes(fds);
    for (const auto& dir : {f.dir / "data", f.dir / "game"}) {
        // The links under /proc give resolved paths, so the folder's path is resolved too; with a
        // symbolic link in the temp path the two would otherwise never match.
        EXPECT_EQ(open_in_game.find("\n" + std::filesystem::canonical(dir).string() + "\n"), std::string::npos)
            << open_in_game;
    }

    std::filesystem::remove(hold);
    ASSERT_EQ(f.events.ended.get_future().wait_for(10s), std::future_status::ready);
    // This is checked straight after the end event, without waiting, so the watcher has to release
    // both folders before it reports the end. A player who presses Play on that event must not be
    // refused.
    EXPECT_TRUE(f.folders_free());
    EXPECT_FALSE(f.state->busy->load());
}

}  // namespace
}  // namespace hml::commands
