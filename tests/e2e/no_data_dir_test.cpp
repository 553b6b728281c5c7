// The whole program started where no data directory can be found: no HML_DATA_DIR, a relative XDG_DATA_HOME, no
// HOME, and a user id without an account entry (so no home directory from the user database either). It must end
// start-up with "io: no data directory" on standard error and exit status 101, after removing the leftovers of a
// self-update all the same.
//
// How the account home is really taken away: as root the program runs under setpriv with a user id that has no
// passwd entry (the X authority file is copied for that user); otherwise under `unshare --user --map-user`, which
// maps this user to such an id inside a new user namespace.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

uid_t uid_without_account() {
    uid_t uid = 54321;
    while (::getpwuid(uid) != nullptr) ++uid;
    return uid;
}

TEST(NoDataDir, StartUpEndsWith101AndTheErrorText) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "run under xvfb-run";
    TempDir dir;
    const uid_t uid = uid_without_account();
    const std::string id = std::to_string(uid);

    // The program runs from a folder of its own, so that it may remove its ".old" leftover there.
    auto exe = dir / "hm-launcher";
    std::filesystem::copy_file(HML_LAUNCHER_EXE, exe);
    write_bytes(dir / "hm-launcher.old", "previous program");
    write_bytes(dir / "WebView2Loader.dll.old", "x");

    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", display},
                                                             {"PATH", "/usr/bin:/bin"},
                                                             {"XDG_DATA_HOME", "relative/data"},
                                                             {"DBUS_SESSION_BUS_ADDRESS", no_session_bus}};
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        if (const char* xauthority = std::getenv("XAUTHORITY")) {
            std::filesystem::copy_file(xauthority, dir / "Xauthority");
            env["XAUTHORITY"] = (dir / "Xauthority").string();
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            ASSERT_EQ(::chown(entry.path().c_str(), uid, uid), 0);
        }
        ASSERT_EQ(::chown(dir.path().c_str(), uid, uid), 0);
        argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", exe.string()};
    } else {
        if (const char* xauthority = std::getenv("XAUTHORITY")) env["XAUTHORITY"] = xauthority;
        argv = {"/usr/bin/unshare", "--user", "--map-user=" + id, "--map-group=" + id, "--", exe.string()};
    }

    auto launcher = ChildProcess::start({argv, env, true, dir.path()});
    ASSERT_TRUE(launcher) << launcher.error();
    auto status = launcher->wait_for(90s);
    ASSERT_TRUE(status) << "still running; stderr:\n" << launcher->stderr_text();
    EXPECT_EQ(*status, 101) << launcher->stderr_text();
    EXPECT_NE(launcher->stderr_text().find(
                  "Failed to setup app: error encountered during setup hook: io: no data directory\n"),
              std::string::npos)
        << launcher->stderr_text();
    EXPECT_FALSE(std::filesystem::exists(dir / "hm-launcher.old"));
    EXPECT_FALSE(std::filesystem::exists(dir / "WebView2Loader.dll.old"));
    // The launcher wrote none of its files anywhere (the web engine keeps its own data, which is not ours).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        auto name = entry.path().filename();
        EXPECT_TRUE(name != "settings.json" && name != "session.json") << entry.path();
    }
}

}  // namespace
}  // namespace hml::test
