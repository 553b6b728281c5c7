// A copy of the launcher without its window, for the tests of two copies on one data folder and of the folders
// players have: the real play road (backend, install pipeline, game, watcher) on the folder and hosts it is given,
// following the steps named in its arguments and writing one line to stdout for each outcome.
//   hml_play_probe DATA_DIR ENDPOINTS_FILE BACKEND_URL SESSION_TOKEN STEP...
// DATA_DIR is taken as start-up takes HML_DATA_DIR. Steps: "play" presses Play once ("play ok", or "play <code>");
// "await PATH" waits for PATH to exist; "stop" presses Stop; "end" waits for the game to end ("end <code>",
// "end none" when it has none, "end no game" at once when the last Play started none); "java" asks java_info ("java
// <answer>"); "javapath TEXT" stores TEXT as javaPath.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "backend/build_api_client.hpp"
#include "commands/game_commands.hpp"
#include "commands/play_steps.hpp"
#include "core/data_dir.hpp"
#include "install/download/client.hpp"
#include "install/install_game.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

hml::core::Endpoints read_endpoints(const fs::path& file) {
    nlohmann::json given = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    hml::core::Endpoints e;
    e.runtime_api = given.value("runtimeApi", "");
    e.version_manifest = given.value("versionManifest", "");
    e.asset_store = given.value("assetStore", "");
    e.library_repository = given.value("libraryRepository", "");
    e.neoforge_repository = given.value("neoforgeRepository", "");
    e.google_auth = e.google_token = "http://127.0.0.1:9/";  // never asked during play
    return e;
}

struct GameEnd {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<hml::install::GameEvent> event;
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    hml::core::DataDirInputs inputs = hml::core::data_dir_inputs_of_process();
    inputs.hml_data_dir = argv[1];
    auto data_dir = hml::core::resolve_data_dir(inputs);
    if (!data_dir) return 2;
    auto state =
        hml::core::new_app_state_in(*data_dir, hml::backend::build_api_client(), hml::install::new_download_client());
    state->endpoints = read_endpoints(argv[2]);
    hml::core::Settings settings = state->settings.get();
    settings.backend_url = argv[3];
    settings.after_launch = "keep";
    state->settings.set(settings);
    state->session.set(hml::core::Session{argv[4], 4102444800, "ann", argv[3]});

    GameEnd end;
    hml::commands::PlayShell shell;
    shell.progress = hml::install::ProgressFn([](hml::install::Progress) {});
    shell.effects.emit = [&end](const hml::install::GameEvent& event) {
        if (event.running) return;
        std::lock_guard lock(end.mutex);
        end.event = event;
        end.changed.notify_all();
    };

    bool started = false;
    for (int i = 5; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "play") {
            auto played = hml::commands::play_with(*state, false, shell, hml::install::install_game);
            say(played ? "play ok" : "play " + played.error().code);
            started = played.has_value();
        } else if (step == "await" && i + 1 < argc) {
            const fs::path path = argv[++i];
            auto limit = std::chrono::steady_clock::now() + 60s;
            while (!fs::exists(path) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
        } else if (step == "java") {
            auto answer = hml::commands::java_info(*state);
            say("java " + (answer ? answer->dump() : answer.error().code));
        } else if (step == "javapath" && i + 1 < argc) {
            settings = state->settings.get();
            settings.java_path = argv[++i];
            state->settings.set(settings);
        } else if (step == "stop") {
            hml::commands::stop_game(*state);
        } else if (step == "end" && !started) {
            say("end no game");
        } else if (step == "end") {
            std::unique_lock lock(end.mutex);
            if (!end.changed.wait_for(lock, 60s, [&] { return end.event.has_value(); })) return 3;
            say(end.event->code ? "end " + std::to_string(*end.event->code) : std::string("end none"));
            end.event.reset();
        } else {
            return 2;
        }
    }
    return 0;
}
