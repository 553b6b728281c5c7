// A fake backend offering a release, a program folder holding the running program, and a host that records the
// progress reports, starts a short-lived stand-in (or the new program itself) and counts the ends of this process
// instead of ending the test.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/backend_fixture.hpp"
#include "support/digest_hex.hpp"
#include "support/process.hpp"
#include "update/apply_update.hpp"

namespace hml::update::test {

namespace fs = std::filesystem;
using namespace hml::test;

inline constexpr const char* release_path = "/v1/launcher/update/linux-x86_64";
inline constexpr const char* old_program = "#!/bin/sh\necho old program\n";

// A release one patch level past the program's own version, whatever the build's version is.
inline const std::string newer_version = [] {
    const std::string version = HML_VERSION;
    const std::size_t last = version.rfind('.') + 1;
    unsigned patch = 0;
    std::from_chars(version.data() + last, version.data() + version.size(), patch);
    return version.substr(0, last) + std::to_string(patch + 1);
}();

class UpdateFixture : public BackendFixture {
  protected:
    UpdateFixture() {
        fs::create_directories(folder);
        write_bytes(exe, old_program);
        fs::permissions(exe, static_cast<fs::perms>(0755));
        host.program = exe;
        host.environment = environment;
        host.progress = install::ProgressFn([this](install::Progress p) {
            std::lock_guard lock(mutex);
            reports.push_back(std::move(p));
        });
        host.start_new_program = [this](std::span<const std::string> extra) -> std::expected<pid_t, std::string> {
            std::lock_guard lock(mutex);
            restarts.emplace_back(extra.begin(), extra.end());
            if (restart_failure) return std::unexpected(*restart_failure);
            // The new launcher: the swapped-in program itself when a test asks, else a stand-in that keeps running.
            support::SpawnOptions options;
            options.argv =
                run_new_program ? std::vector<std::string>{exe.string()} : std::vector<std::string>{"/bin/sleep", "30"};
            options.env = std::vector<std::string>(extra.begin(), extra.end());
            options.out = options.err = support::Stream::null();
            auto child = support::spawn(options);
            if (!child) return std::unexpected(child.error().message());
            pid_t pid = child->pid();
            new_programs.push_back(std::move(*child));  // killed and reaped when the test ends, if still running
            return pid;
        };
        host.grace = std::chrono::milliseconds(20);
        host.end_this_process = [this](support::DirLock folder_lock) {
            std::lock_guard lock(mutex);
            ++ends;
            handed_lock = std::move(folder_lock);
        };
        host.tuning.pause = [](std::chrono::milliseconds, std::stop_token) {};
    }

    // A release file served by the fake backend, honouring Range.
    nlohmann::json serve_file(const std::string& path, const std::string& bytes) {
        std::string url = "/v1/files/launcher/" + path;
        server.route("GET", url, [bytes](const SeenRequest&) {
            Reply r = Reply::text(bytes);
            r.honour_range = true;
            return r;
        });
        return {{"path", path}, {"size", bytes.size()}, {"sha256", sha256_hex(bytes)}, {"url", url}};
    }
    void offer(const nlohmann::json& release) {
        server.route("GET", release_path, [text = release.dump()](const SeenRequest&) { return Reply::json(text); });
    }
    void offer(std::string version, const nlohmann::json& files) {
        offer(nlohmann::json{{"version", std::move(version)}, {"files", files}});
    }

    std::vector<std::string> file_requests() {
        std::vector<std::string> out;
        for (const SeenRequest& r : server.requests()) {
            if (r.path.starts_with("/v1/files/") || r.path.find("//") != std::string::npos) out.push_back(r.path);
        }
        return out;
    }
    // Every name in the program folder with its bytes (folders as "<dir>").
    std::map<std::string, std::string> folder_content() {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            out[e.path().filename().string()] = e.is_directory() ? "<dir>" : read_bytes(e.path());
        }
        return out;
    }

    core::Result<void> apply() { return apply_update(*state, host); }

    const fs::path folder = dir.path() / "app";
    const fs::path exe = folder / "hm-launcher";
    const char* environment[2] = {"PATH=/usr/bin", nullptr};
    UpdateHost host;
    std::mutex mutex;
    std::vector<install::Progress> reports;
    std::vector<std::vector<std::string>> restarts;
    std::optional<std::string> restart_failure;
    bool run_new_program = false;
    std::vector<support::Child> new_programs;
    int ends = 0;                  // times this process would have ended
    support::DirLock handed_lock;  // what the last end was given to hold until the process is gone
};

}  // namespace hml::update::test
