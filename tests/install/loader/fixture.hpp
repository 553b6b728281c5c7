// A loader repository serving the stand-in installer jar, and a job pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "install/download/check.hpp"
#include "install/download/engine.hpp"
#include "install/loader/installer.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {

namespace fs = std::filesystem;
using test::HttpServer;
using test::read_bytes;
using test::Reply;
using test::TempDir;
using test::write_bytes;

inline constexpr const char* version = "21.1.5";
inline constexpr const char* loader_json = R"({"id":"neoforge-21.1.5","inheritsFrom":"1.21.1","libraries":[]})";

struct NeoforgeTest : testing::Test {
    TempDir tmp;
    std::string jar_bytes = read_bytes(HML_FAKE_INSTALLER_JAR);
    HttpServer server;  // after what its routes read, so its workers stop before that goes
    std::mutex mutex;
    std::vector<Progress> seen;
    InstallJob job;

    NeoforgeTest() {
        const std::string base = "/releases/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-installer.jar";
        std::string hex = *sha256_file_hex(HML_FAKE_INSTALLER_JAR);
        server.route("GET", base, [this](const test::SeenRequest&) { return Reply::text(jar_bytes); });
        server.route("GET", base + ".sha256", [hex](const test::SeenRequest&) { return Reply::text(hex + "\n  "); });
        job.data_dir = tmp / "data";
        job.game_dir = tmp / "game";
        job.client = *support::HttpClient::create({.user_agent = "test"});
        job.progress = ProgressFn([this](Progress p) {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(p));
        });
        job.endpoints.neoforge_repository = server.url();
        job.endpoints.library_repository = server.url("/maven/");
        fs::create_directories(job.game_dir);
        write_bytes(cache() / "fake-installer.json", loader_json);
        mode("ok");
    }
    fs::path cache() const { return job.data_dir / "cache"; }
    fs::path loader_dir() const { return job.game_dir / "versions/neoforge-21.1.5"; }
    void mode(std::string_view m) { write_bytes(cache() / "fake-installer.mode", m); }
    std::size_t runs() {
        std::string log = read_bytes(cache() / "fake-installer.runs");
        std::size_t count = 0;
        for (std::size_t at = log.find("run\n"); at != std::string::npos; at = log.find("run\n", at + 1)) ++count;
        return count;
    }
    core::Result<void> run() { return run_neoforge_installer(job, version, HML_TEST_JAVA); }
    std::vector<std::string> details() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& p : seen) {
            if (p.stage == "neoforge" && !p.detail.empty()) out.push_back(p.detail);
        }
        return out;
    }
};

}  // namespace hml::install
