/*
 * Exercises the choice and installation of a Java runtime: ensure_java probes candidates in order
 * and, when none is new enough, asks the runtime API, downloads the archive, unpacks it and probes
 * the result. A local HTTP server plays both the API and the download host, and ProbeRecorder
 * supplies the environment and the probe, so neither the network nor the machine's own Java
 * decides an outcome. Tests call serve or set routes first, then run ensure_java on a job, and
 * compare errors, requests, progress reports and the files left in the data folder. Some run on
 * real exFAT or noexec mounts and are skipped where these cannot be mounted.
 */
#include "install/java/runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>

#include "commands/game_commands.hpp"
#include "core/app_state.hpp"
#include "install/download/client.hpp"
#include "install/job/install_job.hpp"
#include "support/digest_hex.hpp"
#include "support/disk_trace.hpp"
#include "support/drive_answers.hpp"
#include "support/exfat_drive.hpp"
#include "support/fake_runtime.hpp"
#include "support/http_server.hpp"
#include "support/noexec_folder.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Without a major the script exits with success but prints nothing, which a probe takes for no
// Java at all.
fs::path write_java(const fs::path& path, std::optional<std::uint32_t> major) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << (major ? test::java_script(major) : "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// A probe that records what it was asked and never consults the machine's own "java" on PATH.
struct ProbeRecorder {
    std::vector<fs::path> probed;
    JavaSeams seams(std::map<std::string, std::string> env = {}) {
        JavaSeams s;
        // Holds a pointer to this recorder, so the recorder must outlive the seams. The path is
        // noted before the bare "java" is turned away, so a test still sees that the search got
        // that far.
        s.probe = [this](const fs::path& java) -> std::optional<std::uint32_t> {
            probed.push_back(java);
            if (java == "java") return std::nullopt;
            return probe_java(java, 5s);
        };
        // The map is copied into the function, so it stays valid after seams returns.
        s.env = [env](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        // Waits between download attempts end at once, so tests with failing answers do not sit
        // through them.
        s.download.pause = [](std::chrono::milliseconds, std::stop_token) {};
        return s;
    }
};

struct JavaRuntimeTest : ::testing::Test {
    test::TempDir dir;
    fs::path data = dir / "data";
    test::HttpServer server;
    std::mutex mutex;
    std::vector<Progress> reports;
    ProbeRecorder recorder;

    // An empty java_path means that none is configured, and the candidates are searched.
    InstallJob job(std::string java_path = "") {
        InstallJob j;
        j.data_dir = data;
        j.java_path = std::move(java_path);
        j.client = new_download_client();
        j.progress = ProgressFn([this](Progress p) {
            // The callback may come from a download's own thread, so reports are appended under
            // the lock. The tests read them after ensure_java has returned.
            std::lock_guard lock(mutex);
            reports.push_back(std::move(p));
        });
        // Sends the API query to the local server.
        j.endpoints.runtime_api = server.url();
        return j;
    }

    // Serves a runtime archive for `major` through the fake runtime API.
    test::BuiltArchive serve(std::uint32_t major, const std::vector<test::TarEntry>& entries,
                             std::string name = "dist/OpenJDK-jre.tar.gz", std::string checksum = "") {
        // Kept beside the data folder, not in it, so a test can remove the data without touching
        // what is served.
        auto path = dir / "served.tar.gz";
        if (auto failure = test::write_tar_gz(path, entries)) ADD_FAILURE() << *failure;
        std::ifstream in(path, std::ios::binary);
        test::BuiltArchive archive{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, ""};
        archive.sha256 = hml::test::sha256_hex(archive.bytes);
        // What the API announces is kept apart from what is sent: a checksum passed in changes
        // just the announcement, which makes the download fail its verification.
        test::BuiltArchive announced = archive;
        if (!checksum.empty()) announced.sha256 = checksum;
        std::string reply = test::runtime_api_reply(server.url("/files/jre.tar.gz"), announced, name);
        // The major is part of the path, while the archive's route below is shared: a second call
        // for another major also replaces the bytes served there.
        server.route("GET", "/v3/assets/latest/" + std::to_string(major) + "/hotspot",
                     [reply](const test::SeenRequest&) { return test::Reply::json(reply); });
        server.route("GET", "/files/jre.tar.gz", [bytes = archive.bytes](const test::SeenRequest&) {
            auto reply = test::Reply::text(bytes);
            reply.headers = {{"Content-Type", "application/gzip"}};
            return reply;
        });
        return archive;
    }
};

TEST_F(JavaRuntimeTest, CandidatesComeInTheirOrder) {
    // The HML_JAVA override comes first, then the runtime installed in the data folder, then
    // JAVA_HOME, and last the name that is looked up on PATH. JAVA_HOME names a folder, so
    // bin/java is added to it.
    EXPECT_EQ(java_candidates(data, 21, recorder.seams({{"HML_JAVA", "/opt/a/java"}, {"JAVA_HOME", "/opt/home"}}).env),
              (std::vector<fs::path>{"/opt/a/java", data / "runtime/java-21/bin/java", "/opt/home/bin/java", "java"}));
    // Variables that are set but empty count as unset. Otherwise JAVA_HOME would yield
    // "/bin/java".
    EXPECT_EQ(java_candidates(data, 17, recorder.seams({{"HML_JAVA", ""}, {"JAVA_HOME", ""}}).env),
              (std::vector<fs::path>{data / "runtime/java-17/bin/java", "java"}));
    EXPECT_EQ(runtime_dir(data, 8), data / "runtime" / "java-8");
}

TEST_F(JavaRuntimeTest, TheConfiguredJavaIsTheOnlyOneTried) {
    auto java17 = write_java(dir / "jdk17/bin/java", 17);
    auto java21 = write_java(dir / "jdk21/bin/java", 21);
    // JAVA_HOME offers a Java that would do, so falling back to it would show both in the result
    // and in the list of probed paths.
    auto seams = recorder.seams({{"JAVA_HOME", (dir / "jdk21").string()}});
    struct Case {
        fs::path configured;
        core::Result<fs::path> expected;
    };
    // One code covers both refusals, and the message tells them apart: the path when nothing
    // answers there, the two versions when the Java is too old.
    const Case cases[] = {
        {dir / "missing/java", std::unexpected(core::error_new("java_invalid", (dir / "missing/java").string()))},
        {java17, std::unexpected(core::error_new("java_invalid", "Java 17 < 21"))},
        {java21, java21},
    };
    for (const auto& c : cases) {
        recorder.probed.clear();
        reports.clear();
        EXPECT_EQ(ensure_java(job(c.configured.string()), 21, seams), c.expected) << c.configured;
        EXPECT_EQ(recorder.probed, std::vector<fs::path>{c.configured});
        EXPECT_EQ(reports, std::vector<Progress>{(Progress{"java", 0, 0, ""})});
    }
    EXPECT_EQ(find_java_info(data, (dir / "missing/java").string(), seams), std::nullopt);
    // No minimum is passed here, so the configured Java 17 is reported as it is, although
    // ensure_java refused it for 21.
    auto info = find_java_info(data, java17.string(), seams);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, java17.string());
    EXPECT_EQ(info->major, 17u);
}

TEST_F(JavaRuntimeTest, TheFirstNewEnoughCandidateWinsAndAnInstalledRuntimeComesBeforeJavaHome) {
    auto java17 = write_java(dir / "hml/java", 17);
    write_java(dir / "home/bin/java", 21);
    auto seams = recorder.seams({{"HML_JAVA", java17.string()}, {"JAVA_HOME", (dir / "home").string()}});
    EXPECT_EQ(ensure_java(job(), 21, seams), dir / "home/bin/java");
    // The installed runtime's path is probed though nothing is there yet, and the search ends at
    // the first fit, so the bare "java" does not appear.
    EXPECT_EQ(recorder.probed,
              (std::vector<fs::path>{java17, data / "runtime/java-21/bin/java", dir / "home/bin/java"}));
    // Without a configured path this lookup also passes over the Java 17 in HML_JAVA and settles
    // on the 21.
    auto info = find_java_info(data, "", seams);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, (dir / "home/bin/java").string());

    // Once this exists it wins over JAVA_HOME, which still offers a 21 of its own.
    auto installed = write_java(data / "runtime/java-21/bin/java", 21);
    EXPECT_EQ(ensure_java(job(), 21, seams), installed);
    EXPECT_EQ(find_java_info(data, "", recorder.seams())->path, installed.string());
    EXPECT_EQ(find_java_info(dir / "empty", "", recorder.seams()), std::nullopt);
    // A local Java was found each time, so the runtime API was not asked.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(JavaRuntimeTest, InstallsARuntimeFromTheRuntimeApi) {
    // The leftover must neither block the new unpack nor end up in the installed runtime.
    fs::create_directories(data / "runtime/java-21.tmp/leftover");  // an interrupted unpack
    serve(21, test::fake_runtime_entries({.macos_layout = true}));
    auto java = ensure_java(job(), 21, recorder.seams());
    ASSERT_TRUE(java) << java.error().message;
    EXPECT_EQ(*java, data / "runtime/java-21/bin/java");
    EXPECT_TRUE(fs::is_regular_file(data / "runtime/OpenJDK-jre.tar.gz"));  // kept as a cache
    EXPECT_FALSE(fs::exists(data / "runtime/java-21.tmp"));
    auto requests = server.requests();
    // At least the API query and the download. More are allowed, since the count of requests a
    // download needs is not what is tested.
    ASSERT_GE(requests.size(), 2u);
    // The query asks for Linux on x64, so this holds on such a machine.
    EXPECT_EQ(requests[0].target,
              "/v3/assets/latest/21/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    ASSERT_GE(reports.size(), 3u);
    // The first report comes from the search and the second from the check of the archive. Reports
    // in between may vary, but the last one must show the stage complete, with done equal to
    // total.
    EXPECT_EQ(reports[0], (Progress{"java", 0, 0, ""}));
    EXPECT_EQ(reports[1], (Progress{"verify", 0, 0, ""}));
    EXPECT_EQ(reports.back().stage, "java");
    EXPECT_EQ(reports.back().done, reports.back().total);
}

// A runtime is known by its folder's name alone: the name comes only once every file in it is on the drive, and
// is itself on the drive before the runtime is used.
TEST_F(JavaRuntimeTest, TheRuntimeFolderIsNamedOnlyOnceItsFilesAreOnTheDrive) {
    // Served before the recorder starts, so that writing the test's own archive is not part of the
    // trace.
    serve(21, test::fake_runtime_entries());
    test::DiskTraceRecorder disk({});
    auto java = ensure_java(job(), 21, recorder.seams());
    ASSERT_TRUE(java) << java.error().message;
    EXPECT_EQ(disk.faults(), std::vector<std::string>{});
    EXPECT_EQ(disk.names_not_on_the_drive(), std::vector<std::string>{});
    EXPECT_EQ(disk.count(support::DiskStep::rename), 2u);  // the archive, then the runtime's folder
}

TEST_F(JavaRuntimeTest, ARuntimeThatRunsTheTestJdkServesItsOwnVersionAndNoNewer) {
    const std::uint32_t major = test::test_jdk_major();
    // With no major given, the packed java runs the test JDK, so the probe reports that JDK's real
    // version.
    serve(major, test::fake_runtime_entries({.major = std::nullopt}));
    auto java = ensure_java(job(), major, recorder.seams());
    ASSERT_TRUE(java) << java.error().message;
    EXPECT_EQ(probe_java(*java, 15s), major);
    // Asked for the next version, the same runtime is too old.
    serve(major + 1, test::fake_runtime_entries({.major = std::nullopt}));
    EXPECT_EQ(ensure_java(job(), major + 1, recorder.seams()),
              std::unexpected(core::error_new("java_missing", "downloaded runtime is Java " + std::to_string(major) +
                                                                  " < " + std::to_string(major + 1))));
}

TEST_F(JavaRuntimeTest, InstallFailures) {
    auto silent = test::fake_runtime_entries();
    for (auto& entry : silent) {
        // The script exits with success yet prints no version, so the probe gets no answer, which
        // is reported as a runtime that does not start.
        if (entry.name.ends_with("bin/java")) entry.data = "#!/bin/sh\nexit 0\n";
    }
    struct Case {
        const char* name;
        std::function<void()> arrange;
        core::Error error;
    };
    const std::vector<Case> cases = {
        {"status",
         [&] { server.route("GET", "/v3/assets/latest/21/hotspot", [](auto&) { return test::Reply::text("", 500); }); },
         core::error_new("network", "HTTP status server error (500)")},
        {"empty",
         [&] { server.route("GET", "/v3/assets/latest/21/hotspot", [](auto&) { return test::Reply::json("[]"); }); },
         core::error_new("java_missing", "no runtime for this system")},
        {"second element unreadable",
         [&] {
             // The reply is a JSON array, so dropping its closing bracket leaves room for a second
             // element without the expected fields. One unreadable element spoils the whole reply,
             // even though the first would have served.
             auto good = test::runtime_api_reply("http://x/y", {"", ""}, "y.tar.gz");
             std::string reply = good.substr(0, good.size() - 1) + R"(,{"other":1}])";
             server.route("GET", "/v3/assets/latest/21/hotspot", [reply](auto&) { return test::Reply::json(reply); });
         },
         core::error_new("network", "error decoding response body")},
        {"no name", [&] { serve(21, test::fake_runtime_entries(), "dist/.."); },
         core::error_new("bad_data", "runtime name")},
        {"slash", [&] { serve(21, test::fake_runtime_entries(), "/"); }, core::error_new("bad_data", "runtime name")},
        {"files only", [&] { serve(21, {test::TarEntry::file("README", "x")}); },
         core::error_new("bad_data", "empty runtime archive")},
        {"does not start", [&] { serve(21, silent); },
         core::error_new("java_missing", "downloaded runtime does not start")},
        {"too old", [&] { serve(21, test::fake_runtime_entries({.major = 17})); },
         core::error_new("java_missing", "downloaded runtime is Java 17 < 21")},
    };
    for (const auto& c : cases) {
        // Removes the runtime and the cached archive of the case before, which could otherwise
        // answer for this one.
        fs::remove_all(data);
        c.arrange();
        EXPECT_EQ(ensure_java(job(), 21, recorder.seams()), std::unexpected(c.error)) << c.name;
    }
    fs::remove_all(data);
    // A digest of the right length that does not match the bytes served. The archive must be
    // refused before it is unpacked, so no runtime folder may appear.
    serve(21, test::fake_runtime_entries(), "jre.tar.gz", std::string(64, '0'));
    auto bad_digest = ensure_java(job(), 21, recorder.seams());
    ASSERT_FALSE(bad_digest);
    EXPECT_EQ(bad_digest.error().code, "checksum");
    EXPECT_FALSE(fs::exists(data / "runtime/java-21"));
}

// Builds the whole error expected, message included. It names the runtime's folder, for example
// runtime/java-17 in the data folder, and not the java inside it.
core::Error cannot_run(std::uint32_t major, const fs::path& data) {
    return core::error_new_owned("io", "Java " + std::to_string(major) + " cannot run from " +
                                           (data / "runtime" / ("java-" + std::to_string(major))).string() +
                                           ": its drive does not let programs run there");
}

// A runtime whose java unpacks without an execute bit: where the drive keeps modes it is given one and runs; where a
// mode change is answered and nothing kept (exFAT through FUSE), the error names the folder and the Java the game
// needs, not a Java that could not be had.
TEST_F(JavaRuntimeTest, AJavaThatItsDriveWillNotRunIsAFolderError) {
    auto entries = test::fake_runtime_entries({.top = "jdk-17.0.10+7-jre", .major = 17});
    for (auto& entry : entries) {
        if (entry.name.ends_with("bin/java")) entry.mode = 0644;
    }
    serve(17, entries);
    {
        // Mode changes report success here but have no effect, so the missing execute bit can be
        // noticed only by looking again after the change.
        test::DriveAnswers drive({.modes_ignored = true});
        auto refused = ensure_java(job(), 17, recorder.seams());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), cannot_run(17, data));
    }
    // The same data folder again, now with modes kept. The refusal before must not stand in the
    // way of this attempt.
    auto java = ensure_java(job(), 17, recorder.seams());
    ASSERT_TRUE(java) << java.error().message;
    EXPECT_EQ(probe_java(*java, 15s), 17u);
}

// A runtime archive as real ones are: a symbolic link in legal/ to another module's file, named before it.
std::vector<test::TarEntry> runtime_with_legal_links(const test::FakeRuntime& runtime) {
    // The link in java.desktop precedes the file it names, so a drive without links has to wait
    // with the copy until java.base/LICENSE is unpacked.
    auto entries = test::fake_runtime_entries(runtime);
    const std::string legal = runtime.top + "/legal/";
    entries.insert(entries.end(), {test::TarEntry::dir(legal + "java.desktop"),
                                   test::TarEntry::symlink(legal + "java.desktop/LICENSE", "../java.base/LICENSE"),
                                   test::TarEntry::dir(legal + "java.base"),
                                   test::TarEntry::file(legal + "java.base/LICENSE", "base licence\n")});
    return entries;
}

// The same on real drives: exFAT mounted without execute bits (which cannot hold the runtime's symbolic links
// either), and a mount that forbids programs.
TEST_F(JavaRuntimeTest, ADataFolderOnADriveThatRunsNoPrograms) {
    serve(17, runtime_with_legal_links({.top = "jdk-17.0.10+7-jre", .major = 17}));
    // A failed ASSERT leaves just this lambda, so the other drive is still tried.
    auto refused_on = [&](const fs::path& root) {
        InstallJob on_drive = job();
        on_drive.data_dir = root / "data";
        auto refused = ensure_java(on_drive, 17, recorder.seams());
        ASSERT_FALSE(refused) << root;
        EXPECT_EQ(refused.error(), cannot_run(17, on_drive.data_dir));
    };
    // The mask takes 0133 from 0777 and leaves 0644: files that can be read but not executed,
    // whatever mode the archive asks for.
    auto exfat = test::ExfatDrive::mount("fmask=133");
    auto noexec = test::NoexecFolder::mount();
    // Skips only when neither drive could be mounted, which is also the one case where both
    // error() calls are valid. With a single drive the test runs on that one.
    if (!exfat && !noexec) GTEST_SKIP() << "no drive to mount here: " << exfat.error() << "; " << noexec.error();
    if (exfat) refused_on(exfat->root());
    if (noexec) refused_on(noexec->root());
}

// A data folder on an exFAT drive as it comes: the runtime's links (symbolic and hard) land as copies of their files,
// and it runs.
TEST_F(JavaRuntimeTest, ARuntimeInstallsAndRunsOnAnExfatDrive) {
    auto exfat = test::ExfatDrive::mount();
    if (!exfat) GTEST_SKIP() << "no exFAT drive to mount here: " << exfat.error();
    auto entries = runtime_with_legal_links({});
    // A hard link names its target from the archive's root, unlike the symbolic link above, which
    // counts from its own folder.
    entries.push_back(test::TarEntry::hardlink("jdk-21.0.2+13-jre/legal/java.base/COPYRIGHT",
                                               "jdk-21.0.2+13-jre/legal/java.base/LICENSE"));
    serve(21, entries);
    InstallJob on_drive = job();
    on_drive.data_dir = exfat->root() / "data";
    auto java = ensure_java(on_drive, 21, recorder.seams());
    ASSERT_TRUE(java) << java.error().message;
    EXPECT_EQ(*java, on_drive.data_dir / "runtime/java-21/bin/java");
    EXPECT_EQ(probe_java(*java, 15s), 21u);
    const fs::path legal = on_drive.data_dir / "runtime/java-21/legal";
    // Compares bytes, since a copy that is missing or empty would otherwise pass unnoticed: an
    // unopened file reads as an empty string.
    for (const auto& [copy, bytes] : {std::pair{legal / "NOTICE", "test runtime\n"},
                                      std::pair{legal / "java.desktop" / "LICENSE", "base licence\n"},
                                      std::pair{legal / "java.base" / "COPYRIGHT", "base licence\n"}}) {
        std::ifstream in(copy, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << copy;
    }
    EXPECT_FALSE(fs::exists(on_drive.data_dir / "runtime/java-21.tmp"));
}

TEST_F(JavaRuntimeTest, NoRuntimeIsFetchedIntoAFolderWithAColonWhereJavaCannotStart) {
    serve(21, test::fake_runtime_entries());
    InstallJob j = job();
    j.data_dir = dir / "Game: Java Edition" / "data";
    // The folder has to be judged before anything is fetched. The runtime served above would do,
    // so zero requests and no runtime folder show that the refusal came first.
    EXPECT_EQ(ensure_java(j, 21, recorder.seams()),
              std::unexpected(core::error_new("java_missing", "a Java runtime cannot run from a folder with ':'")));
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_FALSE(fs::exists(j.data_dir / "runtime"));
}

TEST_F(JavaRuntimeTest, JavaInfoCommandAnswersTheConfiguredJavaOrNull) {
    auto state = core::new_app_state_in(data, support::HttpClient{}, support::HttpClient{});
    auto none = commands::java_info(*state);  // the machine's own Java is out of the tests' sight
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_null()) << none->dump();
    auto java17 = write_java(dir / "jdk/bin/java", 17);
    // Changes the settings of the running state, so the next command must read them afresh.
    state->settings.with([&](core::Settings& s) { s.java_path = java17.string(); });
    auto answer = commands::java_info(*state);
    ASSERT_TRUE(answer);
    // Compares the exact text, so the order of the keys and the number without quotes are part of
    // the answer. Java 17 is reported without regard to what a game needs.
    EXPECT_EQ(answer->dump(), R"({"path":")" + java17.string() + R"(","major":17})");
    // A configured path that does not answer gives null, not an error.
    state->settings.with([&](core::Settings& s) { s.java_path = (dir / "missing").string(); });
    EXPECT_TRUE(commands::java_info(*state)->is_null());
}

}  // namespace
}  // namespace hml::install
