// The page's web process is killed under it: the shell loads the page again, the old page's open call is not
// answered into the new page, and events reach the new page.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "core/app_config.hpp"
#include "shell/shell.hpp"
#include "support/app_run.hpp"
#include "support/temp_dir.hpp"

namespace hml::generated {
const hml::shell::Assets& test_page_assets();
}

namespace hml::shell {
namespace {

// The WebKit web processes that this test process started, found through /proc.
std::set<pid_t> web_processes() {
    std::set<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...; comm is cut to 15 characters.
        const auto close = line.rfind(')');
        if (close == std::string::npos ||
            line.substr(line.find('(') + 1, close - line.find('(') - 1) != "WebKitWebProces") {
            continue;
        }
        char state = 0;
        pid_t parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
            found.insert(std::stoi(name));
        }
    }
    return found;
}

TEST(WebProcess, KilledUnderThePageTheShellLoadsItAgain) {
    hml::test::TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "xdg-cache").c_str(), 1);
    const std::set<pid_t> before = web_processes();

    std::mutex mutex;
    int loads = 0;
    int killed = 0;
    Responder held;  // the first page's last call, still open when its process goes
    nlohmann::json report;
    std::thread killer;

    Builder builder;
    builder.invoke_handler([&](Invocation& call) {
        std::lock_guard lock(mutex);
        if (call.command == "hello") {
            call.responder.resolve(std::to_string(++loads));
        } else if (call.command == "hold") {
            held = std::move(call.responder);
            killer = std::thread([&] {
                std::lock_guard lock(mutex);
                for (pid_t pid : web_processes()) {
                    if (!before.contains(pid) && ::kill(pid, SIGKILL) == 0) ++killed;
                }
            });
        } else if (call.command == "after") {
            // The new page's call has the same id as the old page's open one, which is answered first.
            held.resolve("\"old\"");
            call.app.emit("tick", {{"n", 1}});
            call.responder.resolve("\"new\"");
        } else if (call.command == "report") {
            report = call.args;
            call.responder.resolve("null");
            call.app.exit(0);
        } else {
            return false;
        }
        return true;
    });

    Context context = core::build_context(generated::test_page_assets());
    context.window.url_path = "/reload.html";
    auto code = hml::test::run_until_exit(builder, {}, std::move(context), std::chrono::seconds(30));
    if (killer.joinable()) killer.join();

    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(*code, 0) << "99: the page never came back";
    EXPECT_EQ(report, (nlohmann::json{{"load", 2}, {"got", "new"}, {"ticks", {{{"n", 1}}}}}));
}

}  // namespace
}  // namespace hml::shell
