#include "install/loader/installer.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "install/download/check.hpp"
#include "install/loader/fixture.hpp"
#include "install/loader/installer_log.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_locale.hpp"

namespace hml::install {
namespace {

// A loopback port that nothing listens on, so a direct connection to it is refused.
std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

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

// Under a bare locale Java names files in ASCII; the installer still opens its jar and writes in data and game
// folders whose names hold Cyrillic, also when the player's own LC_ALL says C.
TEST_F(NeoforgeTest, RunsFromCyrillicFoldersUnderABareLocale) {
    job.data_dir = tmp / "Данные";
    job.game_dir = tmp / "Игра";
    fs::create_directories(job.game_dir);
    write_bytes(cache() / "fake-installer.json", loader_json);
    mode("ok");
    test::ScopedEnv lang("LANG", "C");
    test::ScopedEnv all("LC_ALL", "C");
    test::ScopedLocale launcher("");  // as GTK sets it at start
    auto ran = run();
    ASSERT_TRUE(ran) << ran.error().message << "\n" << read_bytes(installer_log_file(job.data_dir));
    EXPECT_TRUE(neoforge_installed(job.game_dir, version));
    EXPECT_EQ(read_bytes(cache() / "fake-installer.runs"), "run\n--install-client\n" + job.game_dir.string() + "\n");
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

// The direct route is refused; the proxy on loopback answers a plain fetch and is asked for a tunnel for an https
// one (which it refuses: there is no TLS here). The launcher's own download of the installer takes it too. Proxy
// credentials are not handed on, and the log says so.
TEST_F(NeoforgeTest, InstallersOwnFetchesTakeTheLaunchersProxy) {
    const std::string closed = "127.0.0.1:" + std::to_string(closed_port());
    const std::string jar = server.url("/releases/net/neoforged/neoforge/21.1.5/neoforge-21.1.5-installer.jar");
    const std::string hex = *sha256_file_hex(HML_FAKE_INSTALLER_JAR);
    HttpServer proxy;
    proxy.route("GET", jar, [this](const test::SeenRequest&) { return Reply::text(jar_bytes); });
    proxy.route("GET", jar + ".sha256", [hex](const test::SeenRequest&) { return Reply::text(hex); });
    proxy.route("GET", "http://" + closed + "/maven/file.txt",
                [](const test::SeenRequest&) { return Reply::text("through the proxy"); });
    proxy.fallback([](const test::SeenRequest&) { return Reply::text("", 403); });
    test::ScopedEnv no_proxy("no_proxy", "");
    const std::string with_credentials = "http://player:pw@127.0.0.1:" + std::to_string(proxy.port());
    struct Row {
        const char* variable;
        std::string proxy;
        std::string address;
        bool installed;
        std::string asked;  // the proxy's request line, without the version
        std::string log_begins;
    };
    for (const Row& row :
         {Row{"http_proxy", proxy.url(), "http://" + closed + "/maven/file.txt", true,
              "GET http://" + closed + "/maven/file.txt",
              "fetched http://" + closed + "/maven/file.txt: through the proxy\n"},
          Row{"HTTPS_PROXY", with_credentials, "https://" + closed + "/maven/file.txt", false, "CONNECT " + closed,
              "hm-launcher: the user name and password of the proxy in HTTPS_PROXY are not passed "
              "to the installer\n"}}) {
        test::ScopedEnv variable(row.variable, row.proxy);
        write_bytes(cache() / "fake-installer.fetch", row.address + "\n");
        mode("fetch");
        auto ran = run();
        std::string log = read_bytes(installer_log_file(job.data_dir));
        EXPECT_EQ(ran.has_value(), row.installed) << row.variable << "\n" << log;
        EXPECT_TRUE(log.starts_with(row.log_begins)) << row.variable << "\n" << log;
        auto requests = proxy.requests();
        EXPECT_TRUE(std::ranges::any_of(
            requests, [&](const test::SeenRequest& r) { return r.method + " " + r.target == row.asked; }))
            << row.variable << "\n"
            << log;
        // The launcher reached the repository through the proxy too.
        if (row.installed) {
            EXPECT_TRUE(server.requests().empty());
        }
    }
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
