#include "install/loader/installer.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/loader/fixture.hpp"
#include "install/loader/installer_log.hpp"
#include "support/scoped_env.hpp"

namespace hml::install {
namespace {

TEST_F(NeoforgeTest, RunsTheInstallerByArgvAndShowsItsOutput) {
    test::ScopedEnv secret("HML_GOOGLE_CLIENT_SECRET", "the launcher's own");
    auto ran = run();
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(neoforge_installed(job.game_dir, version));
    EXPECT_EQ(read_bytes(cache() / "fake-installer.runs"), "run\n--install-client\n" + job.game_dir.string() + "\n");
    EXPECT_EQ(read_bytes(job.game_dir / "launcher_profiles.json"), R"({"profiles":{}})");
    std::lock_guard lock(mutex);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (Progress{"neoforge", 0, 0, ""}));
    std::vector<std::string> details;
    for (const auto& p : seen) {
        if (!p.detail.empty()) details.push_back(p.detail);
    }
    EXPECT_EQ(details,
              (std::vector<std::string>{"Installing the client", std::string(120, 'x'), "bad \xef\xbf\xbd", "Done"}));
}

TEST_F(NeoforgeTest, ProfilesFileLeftAloneWhenPresent) {
    write_bytes(job.game_dir / "launcher_profiles.json", "{\"profiles\":{\"mine\":{}}}\n");
    ASSERT_TRUE(run());
    EXPECT_EQ(read_bytes(job.game_dir / "launcher_profiles.json"), "{\"profiles\":{\"mine\":{}}}\n");
}

// A write cut short by a full disk, played by a file size limit in a child process.
TEST(LauncherProfiles, AFailedWriteLeavesNoFileThatCountsAsPresent) {
    TempDir dir;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 5;
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(ensure_launcher_profiles(dir.path()) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail";
    EXPECT_FALSE(fs::exists(dir / "launcher_profiles.json"));
    ASSERT_TRUE(ensure_launcher_profiles(dir.path()));
    EXPECT_EQ(read_bytes(dir / "launcher_profiles.json"), R"({"profiles":{}})");
}

TEST(LauncherProfiles, OnlyAJsonObjectCountsAsPresent) {
    struct Row {
        std::string before;
        bool kept;
    };
    for (const Row& row : std::vector<Row>{{"", false},
                                           {R"({"profi)", false},
                                           {"[]", false},
                                           {"not json", false},
                                           {"{}", true},
                                           {"{\"profiles\":{\"mine\":{}}}\n", true}}) {
        TempDir dir;
        write_bytes(dir / "launcher_profiles.json", row.before);
        ASSERT_TRUE(ensure_launcher_profiles(dir.path())) << row.before;
        EXPECT_EQ(read_bytes(dir / "launcher_profiles.json"), row.kept ? row.before : R"({"profiles":{}})")
            << row.before;
    }
}

TEST_F(NeoforgeTest, FailureKeepsTheLastTwelveLines) {
    mode("fail");
    auto ran = run();
    ASSERT_FALSE(ran);
    std::string expected;
    for (int i = 19; i <= 30; ++i) expected += (i > 19 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(ran.error(), core::error_new_owned("installer_failed", std::move(expected)));
}

TEST_F(NeoforgeTest, FailedRunLeavesItsOutputAndErrorsInItsLog) {
    EXPECT_EQ(installer_log_file(job.data_dir), job.data_dir / "logs/neoforge-installer.log");
    write_bytes(installer_log_file(job.data_dir), "a run before\n");
    mode("fail");
    ASSERT_FALSE(run());
    std::string log = read_bytes(installer_log_file(job.data_dir));
    // The error line goes straight to the file while the output lines pass through the launcher first.
    auto error_at = log.find("error line\n");
    ASSERT_NE(error_at, std::string::npos) << log;
    log.erase(error_at, 11);
    std::string expected;
    for (int i = 1; i <= 30; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(log, expected);
}

TEST_F(NeoforgeTest, ZeroExitWithoutVersionFileFails) {
    mode("nojson");
    auto ran = run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), core::error_new("installer_failed", ""));
}

TEST_F(NeoforgeTest, HungInstallerIsKilledAtTheTimeOut) {
    mode("hang");
    job.installer_timeout = std::chrono::milliseconds(700);
    auto started = std::chrono::steady_clock::now();
    auto ran = run();
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, "installer_failed");
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(NeoforgeTest, JavaThatCannotStartIsInstallerFailed) {
    auto ran = run_neoforge_installer(job, version, (tmp / "no-java").string());
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, "installer_failed");
    EXPECT_FALSE(ran.error().message.empty());
}

TEST_F(NeoforgeTest, DigestMustBeSixtyFourHexDigits) {
    const std::string good(64, 'a');
    EXPECT_EQ(installer_digest(" " + good + "\n  "), good);
    for (std::string bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
        EXPECT_EQ(installer_digest(bad), std::unexpected(core::error_new("bad_data", "installer digest"))) << bad;
    }
    server.route("GET", "/releases/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-installer.jar.sha256",
                 [](const test::SeenRequest&) { return Reply::text("<html>not here</html>"); });
    auto ran = run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, "bad_data");
    EXPECT_EQ(server.requests().size(), 1u);  // the jar was not fetched
}

TEST_F(NeoforgeTest, MissingDigestIsANetworkError) {
    server.route("GET", "/releases/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-installer.jar.sha256",
                 [](const test::SeenRequest&) { return Reply::text("", 404); });
    auto ran = run();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, "network");
}

}  // namespace
}  // namespace hml::install
