/*
 * Takes one press of Play from the `busy` flag to a running game. play_with claims the flag, a
 * stop channel, one settings snapshot and the folder locks; launch then does the network calls,
 * the install and the start. A failing step returns its error, and play_with's locals then give
 * back `busy` and the locks. On success the watcher takes over both, together with the child and
 * the stop receiver.
 */
#include "commands/play_steps.hpp"

#include <atomic>
#include <memory>

#include "backend/api_client.hpp"
#include "backend/held_session.hpp"
#include "commands/play_locks.hpp"
#include "core/busy_hold.hpp"
#include "core/setting_paths.hpp"
#include "core/settings_file.hpp"
#include "install/launch/command.hpp"
#include "install/launch/game_process.hpp"
#include "shell/shell.hpp"

namespace hml::commands {
namespace {

using core::Result;

backend::ApiRequest bearer_request(const core::ApiContext& context, std::string method, std::string_view path,
                                   const std::string& token) {
    backend::ApiRequest request;
    request.method = std::move(method);
    request.url = backend::launcher_url(context, path);
    request.bearer = token;
    return request;
}

Result<backend::Manifest> fetch_manifest(const core::ApiContext& context, const std::string& pack) {
    backend::ApiRequest request;
    request.url = backend::launcher_url(context, "/manifest");
    // An empty pack setting is sent as `pack=default`; any other name goes out as stored.
    request.query = {{"pack", pack.empty() ? "default" : pack}};
    return backend::read_json<backend::Manifest>(context, request);
}

// `busy` and `locks` are references to play_with's locals, so they stay owned there until the
// hand-over at the end. The two stop halves come by value: an early return drops both, and the
// shared state never sees them.
Result<void> launch(core::AppState& state, const core::Settings& settings, const std::filesystem::path& game_dir,
                    bool repair, const PlayShell& shell, const Installer& install, core::BusyHold& busy,
                    PlayLocks& locks, core::StopSender stop_sender, core::StopReceiver stop_receiver) {
    auto token = core::session_token(state);
    if (!token) return std::unexpected(std::move(token.error()));

    core::ApiContext context = core::new_api_context(state.api_client, settings.backend_url);
    shell.progress(install::Progress{"account", 0, 0, ""});

    auto account = backend::clear_session_if_unauthorized(state, *token, backend::fetch_me(context, *token));
    if (!account) return std::unexpected(std::move(account.error()));
    auto manifest = fetch_manifest(context, settings.pack);
    if (!manifest) return std::unexpected(std::move(manifest.error()));

    install::InstallJob job;
    job.data_dir = state.data_dir;
    job.game_dir = game_dir;
    job.instance_dir = core::instance_dir(game_dir, settings.pack);
    job.backend_url = settings.backend_url;
    job.java_path = settings.java_path;
    job.client = state.download_client;
    job.progress = shell.progress;
    job.endpoints = state.endpoints;
    auto installed = install(job, *manifest, repair);
    if (!installed) return std::unexpected(std::move(installed.error()));

    shell.progress(install::Progress{"launch", 0, 0, ""});
    // Asked for only after the install, so a long download does not use up the token's time. The
    // session token is still the one read at the start, and a refusal here goes through the same
    // session check as the account request.
    auto game_token = backend::clear_session_if_unauthorized(
        state, *token,
        backend::read_json<backend::GameToken>(context, bearer_request(context, "POST", "/me/token", *token)));
    if (!game_token) return std::unexpected(std::move(game_token.error()));

    install::LaunchIdentity identity{account->name, account->uuid, game_token->token, game_token->ticket,
                                     settings.backend_url};
    install::LaunchOptions options{settings.jvm_args, job.instance_dir, settings.memory_mb};
    auto command = install::build_launch_command(installed->java, game_dir, installed->vanilla_version,
                                                 installed->loader_version, installed->client_jar, identity, options);
    if (!command) return std::unexpected(std::move(command.error()));
    auto child = install::spawn_game(*command, identity, state.data_dir / "logs" / "game.log");
    if (!child) return std::unexpected(std::move(child.error()));

    // Stored only once a child exists, and before the start event, so a page that reacts to the
    // event by stopping the game finds the sender. It has to be kept: the watcher takes a dropped
    // sender for a stop request.
    state.game_stop.set(std::move(stop_sender));
    // Sent before the watcher starts, so the event for the game's end cannot overtake it.
    if (shell.effects.emit) shell.effects.emit(install::GameEvent{true, std::nullopt, false});

    WatcherEffects effects = shell.effects;
    // With "keep", or without a window, show_window is emptied and the watcher goes straight to
    // its end event. This also skips the "close" exit, which the watcher considers only when
    // show_window is set.
    if (shell.hide_window && settings.after_launch != "keep") {
        shell.hide_window();
    } else {
        effects.show_window = {};  // the window was not hidden, so the watcher leaves it alone
    }
    // From hand_over on, the watcher clears `busy`, not the BusyHold. Normally this returns while
    // the game runs; if no thread can be started, the watch runs here and play returns only after
    // the game has ended.
    spawn_watcher(GameWatch{std::move(*child), std::move(stop_receiver), busy.hand_over(), settings.after_launch,
                            std::move(locks)},
                  std::move(effects));
    return {};
}

}  // namespace

PlayShell play_shell(const shell::AppHandle& app) {
    PlayShell shell;
    shell.progress = install::progress_to_page(app);
    // An empty handle means no window: the effects then get no show_window, and hide_window stays
    // empty below.
    shell.effects = shell_effects(app, bool(app));
    if (app) shell.hide_window = [app] { app.hide_window(); };
    return shell;
}

Result<void> play_with(core::AppState& state, bool repair, const PlayShell& shell, const Installer& install) {
    core::BusyHold busy(state.busy);
    if (!busy.held()) return std::unexpected(core::error_new(core::errors::already_running, ""));
    // First of all: a game that "stop game" could not reach must not start, and nothing is done for one.
    auto stop = core::make_stop_channel();
    if (!stop) return std::unexpected(std::move(stop.error()));

    // One snapshot serves the whole road: a pack switched meanwhile must not get another pack's files.
    core::Settings settings = core::settings_snapshot(state);
    // Derived from the same snapshot that launch gets, so the folder locked is the folder
    // installed into and started from.
    std::filesystem::path game_dir = core::game_dir_of(settings, state.data_dir);
    // Another copy of the launcher playing from these folders is refused as a second Play here is, before this
    // run writes or asks anything. Declared after `busy`, the locks are given back before it on every way out.
    auto locks = take_play_locks(state.data_dir, game_dir);
    if (!locks) return std::unexpected(std::move(locks.error()));
    if (!*locks) return std::unexpected(core::error_new(core::errors::already_running, ""));
    return launch(state, settings, game_dir, repair, shell, install, busy, **locks, std::move(stop->first),
                  std::move(stop->second));
}

}  // namespace hml::commands
