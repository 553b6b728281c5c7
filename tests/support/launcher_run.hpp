// Starting the real hm-launcher for whole-program tests, with every per-user folder inside one temp home.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {

// A session bus address that nothing listens on (no folder can exist below /dev/null): a launcher given it talks
// to no desktop service and autolaunches no bus of its own, which would outlive the test.
inline constexpr const char* no_session_bus = "unix:path=/dev/null/no-session-bus";

struct LauncherStart {
    std::filesystem::path exe;                                // empty: the release program
    std::map<std::string, std::optional<std::string>> env{};  // more changes to the environment
};

// HOME, the XDG folders and HML_DATA_DIR ("<home>/launcher") all point into `home`; the session bus is
// `no_session_bus` unless `how.env` names one (a test's own SessionBus).
std::expected<ChildProcess, std::string> start_launcher_in(const TempDir& home, const LauncherStart& how = {});

// The window "Hollowmere" of the launcher, mapped or not, or nothing when it has none (yet).
std::optional<XWindow> launcher_window(ChildProcess& launcher);

// The launcher's window once it is mapped; nothing when `timeout` passed or the launcher ended first.
std::optional<XWindow> wait_for_launcher_window(ChildProcess& launcher,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(90));

// Takes screenshots into `png` until one holds a drawn view (512 colours or more, as ImageMagick counts them: the
// start-up mark alone has about 200, a view some thousands).
bool wait_until_painted(const std::filesystem::path& png, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace hml::test
