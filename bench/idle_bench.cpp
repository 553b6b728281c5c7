// What a launcher left open costs: runs one subject on its own X server with software GL and prints the CPU that
// it and its child processes (the web and network processes) use while nothing happens. bench/idle runs the
// cases side by side and prints them together.
//
//   idle_bench home|restart|blank [--launcher <path>] [--skip <s>] [--span <s>] [--shot <png>]
//
// home: the release program signed in against a fake backend, on the home page with the pack's server live;
// restart: the same with a restart announced an hour ahead; blank: a bare WebKitGTK window on about:blank.
// Once the window has painted, the first `skip` seconds (default 30) are left to settle; the CPU is then summed
// over `span` seconds (default 120). `shot` keeps a screenshot taken at the end.
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_file.hpp"
#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/launcher_run.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace {

using namespace std::chrono_literals;
using namespace hml::test;

constexpr const char* pack_id = "survival";

// The bare window: a web view on about:blank in a window of the launcher's opening size.
int blank_window(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Blank");
    gtk_window_set_default_size(GTK_WINDOW(window), 1060, 680);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

struct ProcStat {
    std::string name;
    pid_t parent = 0;
    unsigned long long ticks = 0;  // user + system
};

// Every process of the system by pid, from /proc/<pid>/stat.
std::map<pid_t, ProcStat> processes() {
    std::map<pid_t, ProcStat> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // The name sits in parentheses and may hold spaces; the fields after it are plain.
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        if (fields.size() < 13) continue;
        ProcStat stat{line.substr(open + 1, close - open - 1), static_cast<pid_t>(std::stol(fields[1])),
                      std::stoull(fields[11]) + std::stoull(fields[12])};
        all.emplace(static_cast<pid_t>(std::stol(name)), stat);
    }
    return all;
}

// The root and all its descendants.
std::map<pid_t, ProcStat> tree_of(pid_t root) {
    auto all = processes();
    std::map<pid_t, ProcStat> tree;
    for (const auto& [pid, stat] : all) {
        for (pid_t p = pid; p > 1;) {
            if (p == root) {
                tree.emplace(pid, stat);
                break;
            }
            auto up = all.find(p);
            if (up == all.end()) break;
            p = up->second.parent;
        }
    }
    return tree;
}

// Starts an X server of its own and points DISPLAY at it.
std::optional<ChildProcess> start_x_server() {
    ChildOptions how;
    how.argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    auto x = ChildProcess::start(how);
    if (!x) {
        std::cerr << "Xvfb: " << x.error() << "\n";
        return std::nullopt;
    }
    std::string display;
    wait_until([&] { return (display = x->stdout_text()).find('\n') != std::string::npos || !x->running(); }, 10s);
    if (display.find('\n') == std::string::npos) {
        std::cerr << "Xvfb did not start: " << x->stderr_text() << "\n";
        return std::nullopt;
    }
    setenv("DISPLAY", (":" + display.substr(0, display.find('\n'))).c_str(), 1);
    return std::move(*x);
}

// The backend of a signed-in player: one pack whose server is live with three players, and optionally a restart.
void serve_home(HttpServer& backend, std::optional<std::int64_t> restart_at) {
    backend.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":null})"));
    backend.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"none","message":""})", 404));
    backend.route("GET", "/v1/launcher/me", [](const SeenRequest& r) {
        if (r.header("authorization") != "Bearer tok-bench") {
            return Reply::json(R"({"error":"unauthorized","message":""})", 401);
        }
        return Reply::json(R"({"name":"ann","email":"ann@example.org","uuid":null,"skin":null})");
    });
    backend.reply("GET", "/v1/launcher/packs",
                  Reply::json(std::string(R"([{"id":")") + pack_id +
                              R"(","name":"Survival","description":null,"game":{"minecraft":"1.21.1",)"
                              R"("neoforge":"21.1.77","java":21},"version":"7","mods":3,"size":1000,"icon":null}])"));
    const std::string next = restart_at ? std::to_string(*restart_at) : "null";
    backend.reply("GET", "/v1/status",
                  Reply::json(std::string(R"([{"id":")") + pack_id +
                              R"(","online":true,"players":["ann","bob","cat"],"count":3,"max":20,"nextRestart":)" +
                              next + "}]"));
    backend.fallback([](const SeenRequest&) { return Reply::json(R"({"error":"not_found","message":""})", 404); });
}

bool asked(const HttpServer& server, const std::string& path) {
    for (const auto& seen : server.requests()) {
        if (seen.path == path) return true;
    }
    return false;
}

// about:blank paints nothing to wait for: its window showing is the start.
bool blank_shown() {
    return wait_until(
        [] {
            auto found = find_windows("Blank");
            return found && !found->empty() && is_viewable(found->front().id);
        },
        120s, 250ms);
}

struct Options {
    std::string which;
    std::filesystem::path launcher;
    int skip = 30;
    int span = 120;
    std::filesystem::path shot;
};

int measure(const Options& options) {
    auto x = start_x_server();
    if (!x) return 1;
    const std::map<std::string, std::optional<std::string>> software_gl{{"LIBGL_ALWAYS_SOFTWARE", "1"}};

    HttpServer backend;
    TempDir home;
    std::optional<std::expected<ChildProcess, std::string>> subject;
    if (options.which == "blank") {
        ChildOptions how;
        how.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "blank-window"};
        how.env = software_gl;
        how.env["HOME"] = home.path().string();
        subject = ChildProcess::start(how);
    } else {
        std::optional<std::int64_t> restart_at;
        if (options.which == "restart") restart_at = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
        serve_home(backend, restart_at);
        write_bytes(home / "launcher" / "settings.json",
                    "{\"backendUrl\": \"" + backend.url() + "\", \"seenVersion\": \"" HML_VERSION "\"}");
        write_bytes(
            home / "launcher" / "session.json",
            R"({"session":"tok-bench","expiresAt":4102444800,"name":"ann","backend":")" + backend.url() + "\"}");
        // A screenshot in the pack's folder, so the hero shows a picture as it does for a player who has played.
        const auto shots = hml::core::instance_dir(home / "launcher" / "game", pack_id) / "screenshots";
        std::filesystem::create_directories(shots);
        run_capture({"/usr/bin/convert", "-size", "1920x1080", "gradient:#203a60-#c08040",
                     (shots / "2026-10-06_12.00.00.png").string()});
        subject = start_launcher_in(home, {options.launcher, software_gl});
    }
    if (!*subject) {
        std::cerr << options.which << ": " << subject->error() << "\n";
        return 1;
    }
    ChildProcess& child = **subject;

    // The start-up is over once the page has painted; the quiet time counts from there.
    const bool shown = options.which == "blank"
                           ? blank_shown()
                           : wait_until_painted(options.shot.empty() ? home / "painted.png" : options.shot, 120s);
    if (!shown) {
        std::cerr << options.which << ": the window did not paint\n";
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(options.skip));
    if (!child.running()) {
        std::cerr << options.which << " ended early: " << child.stderr_text() << "\n";
        return 1;
    }
    if (options.which != "blank" &&
        !(asked(backend, "/v1/launcher/me") && asked(backend, "/v1/launcher/packs") && asked(backend, "/v1/status"))) {
        std::cerr << options.which << ": the launcher did not reach the signed-in page\n";
        return 1;
    }
    const auto before = tree_of(child.pid());
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.span));
    const auto after = tree_of(child.pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!options.shot.empty()) take_screenshot(options.shot);

    // Per process name: the ticks used in the span (a process that started meanwhile counts from 0).
    std::map<std::string, unsigned long long> used;
    unsigned long long total = 0;
    for (const auto& [pid, stat] : after) {
        auto was = before.find(pid);
        const auto start = was != before.end() && was->second.name == stat.name ? was->second.ticks : 0;
        used[stat.name] += stat.ticks - start;
        total += stat.ticks - start;
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("%-8s %6.2f %% of a core over %.0f s", options.which.c_str(), total / tick / seconds * 100, seconds);
    for (const auto& [name, ticks] : used) std::printf("  [%s %.2f %%]", name.c_str(), ticks / tick / seconds * 100);
    const auto ended =
        std::count_if(before.begin(), before.end(), [&](const auto& p) { return !after.contains(p.first); });
    if (ended > 0) std::printf("  (%ld processes ended in the span and are not counted)", static_cast<long>(ended));
    std::printf("\n");
    child.stop(10s);
    x->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "blank-window") return blank_window(argc, argv);
    Options options;
    if (argc >= 2) options.which = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--launcher")
            options.launcher = argv[i + 1];
        else if (key == "--skip")
            options.skip = std::stoi(argv[i + 1]);
        else if (key == "--span")
            options.span = std::stoi(argv[i + 1]);
        else if (key == "--shot")
            options.shot = argv[i + 1];
    }
    if (options.which != "home" && options.which != "restart" && options.which != "blank") {
        std::cerr
            << "usage: idle_bench home|restart|blank [--launcher <path>] [--skip <s>] [--span <s>] [--shot <png>]\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    return measure(options);
}
