/*
 * Turns a finished launch command into a running process. The log is opened first, so when that
 * fails nothing has been started. The environment is either given by the caller or made from a
 * snapshot taken at the moment of the launch.
 */
#include "install/launch/game_process.hpp"

#include <fcntl.h>

#include <cerrno>

#include "support/unique_fd.hpp"

namespace hml::install {
namespace {

core::Result<support::UniqueFd> open_log(const std::filesystem::path& log_file) {
    std::error_code ec;
    std::filesystem::create_directories(log_file.parent_path(), ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    // O_TRUNC drops the text of the previous run, and O_CLOEXEC keeps this descriptor from leaking
    // into other programs the launcher executes.
    support::UniqueFd fd(::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return std::unexpected(core::error_from_errno(errno));
    return fd;
}

}  // namespace

core::Result<support::Child> spawn_game_with(const LaunchCommand& command, Environment env,
                                             const std::filesystem::path& log_file) {
    auto log = open_log(log_file);
    if (!log) return std::unexpected(std::move(log.error()));
    // stdout and stderr share one open file, so their lines interleave in the order they were written.
    support::SpawnOptions options;
    options.argv.reserve(command.args.size() + 1);
    // The executable comes first as argv[0], since the command's own list holds only what follows
    // it.
    options.argv.push_back(command.java.string());
    options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
    options.env = std::move(env);
    options.cwd = command.working_dir;
    options.in = support::Stream::null();
    // The options take the bare descriptor number, so `log` must stay alive until spawn has
    // returned. Opening the file a second time for stderr would give it an offset of its own, and
    // the two streams would overwrite each other.
    options.out = support::Stream::to_fd(log->get());
    options.err = support::Stream::to_fd(log->get());
    options.kill_on_drop = false;
    auto child = support::spawn(options);
    if (!child) return std::unexpected(core::error_new(core::errors::launch_failed, child.error().message()));
    return std::move(*child);
}

core::Result<support::Child> spawn_game(const LaunchCommand& command, const LaunchIdentity& identity,
                                        const std::filesystem::path& log_file) {
    return spawn_game_with(command, game_environment(support::environment_snapshot(), identity), log_file);
}

}  // namespace hml::install
