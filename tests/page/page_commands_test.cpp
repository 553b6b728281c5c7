/*
 * Checks the commands the page calls: startup for its first data, gallery for the picture ids and
 * open_folder for showing a folder in the file manager. Every test gets an application state of
 * its own in a temporary folder and changes it through the settings. The gallery and image tests
 * show that the selected pack decides which folder is read. The open_folder tests put a stub named
 * xdg-open on the PATH, which runs as a separate process, so its output has to be waited for.
 */
#include "commands/page_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/settings_commands.hpp"
#include "page/image_request.hpp"
#include "page_fixture.hpp"
#include "support/child_process.hpp"
#include "support/lingering_opener.hpp"
#include "support/scoped_env.hpp"

namespace hml::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PageCommands : public ::testing::Test {
  protected:
    // Changes a copy of the settings and stores it whole, so the other settings keep their values.
    // Leaving out game_dir puts the game folder under data/game.
    void select(const std::string& pack, const std::string& game_dir = "") {
        auto s = state->settings.get();
        s.pack = pack;
        s.game_dir = game_dir;
        state->settings.set(s);
    }

    // Declared before state, which is built from its path; members are destroyed in reverse, so
    // the state goes before the folder.
    page::testing::TempDir dir;
    std::shared_ptr<core::AppState> state = core::new_app_state_in(dir.path() / "data", {}, {});
};

TEST_F(PageCommands, StartupReportsSettingsAndConstants) {
    const auto info = startup(*state);
    std::vector<std::string> keys;
    for (const auto& [k, v] : info.items()) keys.push_back(k);
    // Compared as a list, so the order of the keys is checked along with their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"settings", "version", "defaultBackend", "minMemoryMb", "systemMemoryMb",
                                              "busy"}));
    EXPECT_EQ(info["settings"], core::settings_to_object(core::settings_snapshot(*state)));
    EXPECT_EQ(info["version"], HML_VERSION);
    EXPECT_EQ(info["minMemoryMb"], 1024);
    EXPECT_TRUE(info["systemMemoryMb"].is_number_unsigned());  // this machine has a /proc/meminfo
    EXPECT_EQ(info["busy"], false);
}

TEST_F(PageCommands, StartupReportsBusy) {
    state->busy->store(true);
    EXPECT_EQ(startup(*state)["busy"], true);
}

// A different address is stored first, so the two values can agree only if the reset really
// replaced it with the default.
TEST_F(PageCommands, DefaultBackendEqualsResetSettings) {
    auto s = state->settings.get();
    s.backend_url = "http://127.0.0.1:9";
    state->settings.set(s);
    ASSERT_TRUE(core::reset_settings(*state).has_value());
    const auto info = startup(*state);
    EXPECT_EQ(info["defaultBackend"], info["settings"]["backendUrl"]);
    EXPECT_TRUE(info["defaultBackend"].get<std::string>().starts_with("https://"));
}

// The first two selections read the game folder itself, while a named pack reads instances/name
// below it. A pack whose folder does not exist gives an empty array and no error.
TEST_F(PageCommands, GalleryFollowsTheSelectedPack) {
    const fs::path game = dir.path() / "game";
    page::testing::write_file(game / "screenshots" / "default.png", "d");
    page::testing::write_file(game / "instances" / "alpha" / "screenshots" / "alpha.png", "a");
    select("", game.string());
    EXPECT_EQ(gallery(*state), nlohmann::ordered_json::array({"screenshots/default.png"}));
    select("default", game.string());
    EXPECT_EQ(gallery(*state), nlohmann::ordered_json::array({"screenshots/default.png"}));
    select("alpha", game.string());
    EXPECT_EQ(gallery(*state), nlohmann::ordered_json::array({"screenshots/alpha.png"}));
    select("beta", game.string());  // no instance folder yet
    EXPECT_EQ(gallery(*state), nlohmann::ordered_json::array());

    // The same id resolves in the new pack's folder.
    select("alpha", game.string());
    // An id holds no pack name, so it is looked up in the pack selected at that moment: alpha.png
    // is found now and answers 404 once the selection changes.
    EXPECT_EQ(page::image_protocol(*state, "/screenshots%2Falpha.png").body, "a");
    select("", game.string());
    EXPECT_EQ(page::image_protocol(*state, "/screenshots%2Falpha.png").status, 404);
    EXPECT_EQ(page::image_protocol(*state, "/screenshots%2Fdefault.png").body, "d");
}

// Runs with the settings of a fresh state, since select is never called here.
TEST_F(PageCommands, GameDirDefaultsToTheDataDirectory) {
    page::testing::write_file(dir.path() / "data" / "game" / "screenshots" / "s.png", "s");
    EXPECT_EQ(gallery(*state), nlohmann::ordered_json::array({"screenshots/s.png"}));
}

// open_folder with a stub opener that records its argument.
class OpenFolder : public PageCommands {
  protected:
    void opener(const std::string& body) {
        // The temporary stream is closed at the end of this statement. That must happen before the
        // script is run, because Linux refuses to execute a file that is open for writing. A new
        // file is not executable, hence the permissions on the next line.
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    std::string opened() { return test::read_bytes(dir.path() / "opened"); }

    // Must stay above path, which is initialised from it.
    fs::path bin = dir.path() / "bin";
    hml::test::ScopedPath path{bin};
};

TEST_F(OpenFolder, OpensEachFolderCreatingIt) {
    // The stub appends one line per call, so the file shows the number and order of the calls and
    // not just the last folder.
    opener("printf '%s\\n' \"$1\" >> '" + (dir.path() / "opened").string() + "'");
    select("alpha");
    const fs::path instance = dir.path() / "data" / "game" / "instances" / "alpha";
    std::string expected;
    // The last pair shows that an unknown name falls back to the instance folder, the same as game
    // does.
    const std::vector<std::pair<std::string, fs::path>> cases = {{"logs", dir.path() / "data" / "logs"},
                                                                 {"screenshots", instance / "screenshots"},
                                                                 {"game", instance},
                                                                 {"whatever", instance}};
    for (const auto& [which, folder] : cases) {
        ASSERT_TRUE(open_folder(*state, which).has_value()) << which;
        // On a slow machine an opener still starting is taken as one that lingers: its line may come later.
        expected += folder.string() + "\n";
        // open_folder may return before the stub has written its line, so the file is polled for
        // up to ten seconds. Waiting for the full text also keeps the lines of successive calls in
        // order.
        EXPECT_TRUE(test::wait_until([&] { return opened() == expected; }, 10s, 20ms)) << opened();
    }
    // The test itself makes neither of these folders.
    EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "logs"));
    EXPECT_TRUE(fs::is_directory(instance / "screenshots"));
}

// A file manager run in the foreground by the opener: the window is not held until it closes, and it stays open.
TEST_F(OpenFolder, AnOpenerThatStaysOpenIsSuccessAndLivesOn) {
    test::LingeringOpener xdg_open(bin, "printf '%s\\n' \"$1\" > '" + (dir.path() / "opened").string() + "'");
    const auto result = open_folder(*state, "logs");
    ASSERT_TRUE(result) << result.error().message;
    // The stub runs until release is called, so being alive here proves that open_folder neither
    // waited for it nor ended it.
    EXPECT_TRUE(xdg_open.alive());
    EXPECT_TRUE(test::wait_until([&] { return opened() == (dir.path() / "data" / "logs").string() + "\n"; }, 10s));
    xdg_open.release();
    // After its release the process must disappear completely; a child that nobody waits for would
    // remain as a zombie.
    EXPECT_TRUE(xdg_open.gone()) << "left unreaped";
}

TEST_F(OpenFolder, NoOpenerRejectsWithIo) {
    const auto result = open_folder(*state, "game");  // none on PATH: whether an opener fails or lingers is timing
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "io");
    EXPECT_FALSE(result.error().message.empty());
}

}  // namespace
}  // namespace hml::commands
