/*
 * Starts the launcher with its per-user folders inside a temp home, then watches it from outside
 * through its X window and screenshots. The waiting functions poll: one for a viewable window
 * belonging to the started process, the other for a screenshot with enough colours.
 */
#include "support/launcher_run.hpp"

namespace hml::test {

std::expected<ChildProcess, std::string> start_launcher_in(const TempDir& home, const LauncherStart& how) {
    ChildOptions options{{how.exe.empty() ? std::string(HML_LAUNCHER_EXE) : how.exe.string()},
                         {{"HOME", home.path().string()},
                          {"XDG_DATA_HOME", (home / "data").string()},
                          {"XDG_CACHE_HOME", (home / "cache").string()},
                          {"XDG_CONFIG_HOME", (home / "config").string()},
                          {"HML_DATA_DIR", (home / "launcher").string()},
                          {"DBUS_SESSION_BUS_ADDRESS", no_session_bus}},
                         false,
                         home.path()};
    // Applied after the defaults, so an entry in how.env replaces the one of the same name, such
    // as DBUS_SESSION_BUS_ADDRESS.
    for (const auto& [name, value] : how.env) options.env[name] = value;
    return ChildProcess::start(options);
}

std::optional<XWindow> launcher_window(ChildProcess& launcher) {
    auto found = find_windows("Hollowmere");
    if (!found) return std::nullopt;
    for (const auto& w : *found) {
        // The title alone could match another launcher on the same display, so the process id
        // decides.
        if (window_pid(w.id) == launcher.pid()) return w;
    }
    return std::nullopt;
}

std::optional<XWindow> wait_for_launcher_window(ChildProcess& launcher, std::chrono::milliseconds timeout) {
    std::optional<XWindow> window;
    wait_until(
        [&] {
            window = launcher_window(launcher);
            if (window && !is_viewable(window->id)) window.reset();
            // A launcher that has ended will show no window, so the wait stops early and the
            // result is empty.
            return window.has_value() || !launcher.running();
        },
        timeout, std::chrono::milliseconds(250));
    return window;
}

bool wait_until_painted(const std::filesystem::path& png, std::chrono::milliseconds timeout) {
    return wait_until(
        [&] {
            if (!take_screenshot(png)) return false;
            auto colours = run_capture({"/usr/bin/identify", "-format", "%k", png.string()});
            return colours && std::stoul(*colours) >= 512;
        },
        timeout, std::chrono::milliseconds(500));
}

}  // namespace hml::test
