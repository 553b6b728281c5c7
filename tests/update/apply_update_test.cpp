/*
 * Runs the launcher's self-update against a test server and a temporary program folder, and checks
 * what is asked for, what the folder holds afterwards and whether the restart happens. A test
 * usually places the old files, offers a release whose files the server hands out, calls apply()
 * and then looks at the recorded requests, restarts and ends. Refusals must leave the folder as it
 * was; failures after the download must bring the old files back and keep the fetched ones. The
 * folder's lock is tested from forked processes, which stand for other copies of the launcher.
 */
#include "update/apply_update.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/child_process.hpp"
#include "support/dir_lock.hpp"
#include "update_fixture.hpp"

namespace hml::update {
namespace {

using namespace hml::update::test;

class ApplyUpdate : public UpdateFixture {
  protected:
    // Runs whatever now lies at the program's path. A failure to run comes back as text, so a
    // failed comparison shows the reason.
    std::string run_program() {
        auto out = run_capture({exe.string()});
        return out ? *out : "cannot run: " + out.error();
    }
    // Applies the offered update and checks that it fails with this error and leaves no trace. The
    // request and restart lists cover the whole test so far, so this fits only where no file was
    // fetched and no restart tried earlier. The busy flag must end up false, which rules out the
    // case of a running game.
    void expect_refused(const core::Error& expected, const std::string& label) {
        auto before = folder_content();
        auto result = apply();
        ASSERT_FALSE(result) << label;
        EXPECT_EQ(result.error(), expected) << label;
        EXPECT_EQ(file_requests(), std::vector<std::string>()) << label;
        EXPECT_EQ(folder_content(), before) << label;
        EXPECT_FALSE(state->busy->load()) << label;
        EXPECT_TRUE(restarts.empty()) << label;
    }
};

core::Error failed(std::string message) { return core::error_new_owned("update_failed", std::move(message)); }

// Whether a second copy of the launcher, a process of its own, would find the program folder's lock free.
bool free_for_another_copy(const fs::path& folder) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit, so it runs none of the test program's own clean-up, and
        // the lock it may have got ends with it.
        auto lock = support::try_lock_dir(folder);
        ::_exit(lock && *lock ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that died from a signal counts as not free, as does one that could not get the lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another copy of the launcher in the middle of its own update: a process holding the program folder's lock
// until this is dropped.
class CopyUpdating {
  public:
    explicit CopyUpdating(const fs::path& folder) {
        // The child reports on ready whether it got the lock; done carries no data, and its
        // closing is the signal to let go.
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            auto lock = support::try_lock_dir(folder);
            char c = lock && *lock ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1) ::_exit(1);
            ::close(done[1]);
            // The read returns 0 once the last write end is closed. The child closed its own copy
            // just above, since otherwise it would wait for itself for ever.
            while (::read(done[0], &c, 1) > 0) {  // until the test lets go
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char c = 'n';
        // Waits for the child's answer, so the lock is settled when the constructor returns. The
        // parent has closed its write end, so a child that dies early gives an end of file and
        // held_ stays false.
        held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        done_ = done[1];
    }
    // Closing comes first, as it ends the child's read; waiting first would hang. After the wait
    // the child is gone and its lock with it.
    ~CopyUpdating() {
        ::close(done_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    // The parent's write end of the done pipe, kept open for as long as the lock should be held.
    int done_ = -1;
    bool held_ = false;
};

TEST_F(ApplyUpdate, ARefusedReleaseFetchesNothingAndChangesNothing) {
    auto program = serve_file("hm", "new program");
    // Starts from a file the server really offers and changes just its path or url, so that the
    // refusal comes from that change.
    auto entry = [&](std::string path, std::string url = "") {
        nlohmann::json e = serve_file("lib.so", "lib");
        e["path"] = path;
        if (!url.empty()) e["url"] = url;
        return e;
    };
    const std::string one_program = "the update does not contain exactly one program";
    struct Case {
        const char* label;
        nlohmann::json files;
        std::string message;
    };
    // In these rows a plain name without a dot, such as "other", counts as a program, and the .so
    // names are its companions. Where two companions collide the later one is named: a.so.old
    // before a.so refuses a.so. The program's own .new, .old and .part names are taken from the
    // start, so hm-launcher.old is refused even when it is listed before the program.
    const Case cases[] = {
        {"no files", nlohmann::json::array(), one_program},
        {"two programs", {program, entry("other")}, one_program},
        {"no program", {entry("a.so"), entry("b.so")}, one_program},
        {"parent", {program, entry("../x")}, "refused file ../x"},
        {"folder", {program, entry("a/b.so")}, "refused file a/b.so"},
        {"colon", {program, entry("c:d.so")}, "refused file c:d.so"},
        {"backslash", {program, entry("a\\b.so")}, "refused file a\\b.so"},
        {"hidden", {program, entry(".hidden")}, "refused file .hidden"},
        {"an empty path as the program", nlohmann::json::array({entry("")}), "refused file "},
        {"other files", {program, entry("x.so", "/v1/files/packs/x.so")}, "refused file x.so"},
        {"dots in the url", {program, entry("x.so", "/v1/files/launcher/../packs/x.so")}, "refused file x.so"},
        {"one destination twice", {program, entry("a.so"), entry("a.so")}, "refused file a.so"},
        {"a second program of the program's name", {program, entry("hm-launcher")}, one_program},
        {"onto the program's new file", {program, entry("hm-launcher.new")}, "refused file hm-launcher.new"},
        {"onto the program's old file", {entry("hm-launcher.old"), program}, "refused file hm-launcher.old"},
        {"onto its partial file", {program, entry("hm-launcher.new.part")}, "refused file hm-launcher.new.part"},
        {"onto another's new file", {program, entry("a.so"), entry("a.so.new")}, "refused file a.so.new"},
        {"an old file of another", {program, entry("a.so.old"), entry("a.so")}, "refused file a.so"},
    };
    // The rows can share one folder because a refusal changes nothing in it.
    for (const Case& c : cases) {
        offer(newer_version, c.files);
        expect_refused(failed(c.message), c.label);
    }

    // A program whose own name has a dot: a companion of that name would land on it.
    write_bytes(folder / "hm.bin", old_program);
    // The new program is put at the path of the running one, whatever name the release gives it,
    // so a companion called hm.bin would claim the same place.
    host.program = folder / "hm.bin";
    offer(newer_version, {program, entry("hm.bin")});
    expect_refused(failed("refused file hm.bin"), "onto the program");
}

TEST_F(ApplyUpdate, RefusedBeforeTheReleaseIsAsked) {
    offer(newer_version, nlohmann::json::array({serve_file("hm", "new program")}));
    // expect_refused does not fit here, because it wants the flag false afterwards, while this
    // refusal must leave the game's flag set.
    state->busy->store(true);  // a game runs
    {
        auto result = apply();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), core::error_new("already_running", ""));
        EXPECT_TRUE(state->busy->load());  // still the game's
        state->busy->store(false);
    }
    // The same variable that the update passes to the program it starts, as the happy path checks,
    // so a freshly updated copy does not update again.
    const char* updated[] = {"HML_UPDATED=0.2.4", nullptr};
    host.environment = updated;
    expect_refused(failed("this copy cannot replace itself"), "started by an update");
    host.environment = environment;
    set_backend("http://updates.example.invalid/");
    expect_refused(failed("the release does not come over https"), "plain http elsewhere");
    // Not even the release was asked for in any of the three cases.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApplyUpdate, OneCopyAtATimeUpdatesAProgramFolder) {
    const std::string release =
        nlohmann::json{{"version", newer_version}, {"files", {serve_file("hm", "new program")}}}.dump();
    // One entry is added when the release is asked for and one when the new program is started, so
    // a run that gets as far as the restart adds two.
    std::vector<bool> free_at;  // at each ask for the release and each restart
    server.route("GET", release_path, [&](const SeenRequest&) {
        bool free = free_for_another_copy(folder);
        std::lock_guard lock(mutex);
        free_at.push_back(free);
        return Reply::json(release);
    });
    // The wrapper takes the earlier function's place, so it keeps a copy of it to call.
    auto start = host.start_new_program;
    host.start_new_program = [&, start](std::span<const std::string> extra) {
        bool free = free_for_another_copy(folder);
        {
            std::lock_guard lock(mutex);
            free_at.push_back(free);
        }
        return start(extra);
    };

    {
        CopyUpdating other(folder);
        ASSERT_TRUE(other.held());
        expect_refused(core::error_new("already_running", ""), "another copy updates");
        // The lock is tried before the first request, so a second copy does not reach the server.
        EXPECT_TRUE(server.requests().empty());
    }

    // Held from before the first request to the restart, given back on a failure.
    restart_failure = "Exec format error";
    ASSERT_FALSE(apply());
    // Not free at the request for the release and not free at the restart: the lock covers the
    // whole span between.
    EXPECT_EQ(free_at, (std::vector<bool>{false, false}));
    EXPECT_TRUE(free_for_another_copy(folder));

    // On success it goes with this process's end; the new program, which outlives it, does not hold it.
    restart_failure.reset();
    ASSERT_TRUE(apply());
    EXPECT_EQ(ends, 1);
    ASSERT_TRUE(handed_lock);
    // This test process goes on living after the update "ends" it, so the lock is still held until
    // the handed-over one is released by hand.
    EXPECT_FALSE(free_for_another_copy(folder));
    handed_lock.release();
    ASSERT_EQ(new_programs.size(), 1u);
    // Signal 0 only asks whether the process exists. With the new program alive and the lock free
    // on the next line, the program cannot have inherited it.
    EXPECT_EQ(new_programs.back().kill(0), std::error_code()) << "still running";
    EXPECT_TRUE(free_for_another_copy(folder));
}

TEST_F(ApplyUpdate, NoReleaseNoNewerReleaseOrAFailedAskIsRefused) {
    server.route("GET", release_path, [](const SeenRequest&) { return Reply::json("{}", 404); });
    expect_refused(failed("no update"), "404");
    // A leading v does not make a version differ: this is the running version and must not count
    // as newer.
    offer("v" HML_VERSION, nlohmann::json::array({serve_file("hm", "new program")}));
    expect_refused(failed("no update"), "the same version");
    offer("0.2.2", nlohmann::json::array({serve_file("hm", "new program")}));
    expect_refused(failed("no update"), "a downgrade");
    // Unlike the 404, which means there is no update, this answer's own code and message must
    // reach the caller.
    server.route("GET", release_path,
                 [](const SeenRequest&) { return Reply::json(R"({"error":"maintenance","message":"later"})", 503); });
    expect_refused(core::Error{"maintenance", "later", true}, "the backend's error");
}

TEST_F(ApplyUpdate, HappyPathSwapsEverythingAndAsksForTheRestartOnce) {
    // The extra slashes at the end must not get into the request paths, which are compared in full
    // below.
    set_backend(server.url("///"));
    write_bytes(folder / "lib.so", "old lib");
    // Has the same bytes as the offered file, so it must be neither fetched nor swapped, and no
    // data.pak.old may appear.
    write_bytes(folder / "data.pak", "current data");
    const std::string program(200000, 'P');  // large enough for several reads
    offer(newer_version, {serve_file("launcher-bin", program), serve_file("lib.so", "new lib"),
                          serve_file("data.pak", "current data"), serve_file("fresh.txt", "fresh")});

    ASSERT_TRUE(apply());
    auto asked = file_requests();
    // The order of the downloads is left open, so the paths are sorted before the comparison.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/v1/files/launcher/fresh.txt", "/v1/files/launcher/launcher-bin",
                                               "/v1/files/launcher/lib.so"}));
    // lib.so.old stays behind, while the program's own .old file is gone, as it is removed once
    // the new program has outlived the grace period.
    EXPECT_EQ(folder_content(), (std::map<std::string, std::string>{{"hm-launcher", program},
                                                                    {"lib.so", "new lib"},
                                                                    {"lib.so.old", "old lib"},
                                                                    {"data.pak", "current data"},
                                                                    {"fresh.txt", "fresh"}}));
    for (const char* name : {"hm-launcher", "lib.so", "fresh.txt"}) {
        EXPECT_EQ(file_mode(folder / name), static_cast<fs::perms>(0755)) << name;
    }
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), (install::Progress{"verify", 0, 0, ""}));
    // 200000 bytes for the program, 7 for "new lib" and 5 for "fresh" make 200012; the unchanged
    // data.pak does not count.
    const std::uint64_t total = program.size() + 7 + 5;
    EXPECT_EQ(reports.back(), (install::Progress{"update", total, total, ""}));
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(reports[i].stage, "update");
    EXPECT_EQ(restarts, (std::vector<std::vector<std::string>>{{"HML_UPDATED=" + newer_version}}));
    EXPECT_EQ(ends, 1);                // the new program outlived the grace period
    EXPECT_TRUE(state->busy->load());  // the process is ending: no game may start now
}

TEST_F(ApplyUpdate, WhenEverythingIsCurrentOnlyTheRestartIsLeft) {
    // The release is newer, but its program has the same bytes as the one in place, so there is
    // nothing to fetch or swap and no "update" progress to report.
    offer(newer_version, nlohmann::json::array({serve_file("hm", old_program)}));
    ASSERT_TRUE(apply());
    EXPECT_TRUE(file_requests().empty());
    EXPECT_EQ(reports, (std::vector<install::Progress>{{"verify", 0, 0, ""}}));
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(folder_content(), (std::map<std::string, std::string>{{"hm-launcher", old_program}}));
}

TEST_F(ApplyUpdate, ASwapFailingInTheMiddleLeavesTheOldSetWholeAndRunnable) {
    write_bytes(folder / "b.so", "old b");
    write_bytes(folder / "c.pak", "old c");
    // write_bytes creates the parent folders, so b.so.old becomes a folder with a file in it, and
    // a file cannot be renamed onto a folder.
    write_bytes(folder / "b.so.old" / "in the way", "x");  // "b.so" cannot be set aside
    offer(newer_version, {serve_file("hm", "#!/bin/sh\necho new program\n"), serve_file("b.so", "new b"),
                          serve_file("c.pak", "new c")});

    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "update_failed");
    EXPECT_NE(result.error().message.find("os error"), std::string::npos) << result.error().message;
    EXPECT_EQ(run_program(), "old program\n");
    EXPECT_EQ(read_bytes(folder / "b.so"), "old b");
    EXPECT_EQ(read_bytes(folder / "c.pak"), "old c");
    // The program comes before b.so in the release, yet no half-done swap of it may be left
    // behind.
    EXPECT_FALSE(fs::exists(folder / "hm-launcher.old"));
    // The verified downloads wait for the next attempt.
    EXPECT_EQ(read_bytes(folder / "hm-launcher.new"), "#!/bin/sh\necho new program\n");
    EXPECT_EQ(read_bytes(folder / "b.so.new"), "new b");
    EXPECT_EQ(read_bytes(folder / "c.pak.new"), "new c");
    EXPECT_TRUE(restarts.empty());
    EXPECT_FALSE(state->busy->load());
}

TEST_F(ApplyUpdate, ANewProgramThatCannotStartIsTakenBackAndTheLauncherKeepsRunning) {
    write_bytes(folder / "b.so", "old b");
    offer(newer_version, {serve_file("hm", "new program"), serve_file("b.so", "new b")});
    // Makes the start of the new program fail after the files have been swapped. The attempt still
    // counts in restarts.
    restart_failure = "Exec format error";
    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failed("Exec format error"));
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_EQ(run_program(), "old program\n");
    EXPECT_EQ(read_bytes(folder / "b.so"), "old b");
    EXPECT_FALSE(state->busy->load());
    // The process must not end when nothing has taken over from it.
    EXPECT_EQ(ends, 0);

    // The next attempt finds the verified files waiting and fetches nothing again.
    restart_failure.reset();
    // The count is taken between the two attempts, so an equal count afterwards means the second
    // one fetched nothing.
    std::size_t asked = file_requests().size();
    ASSERT_TRUE(apply());
    EXPECT_EQ(file_requests().size(), asked);
    EXPECT_EQ(read_bytes(exe), "new program");
    EXPECT_EQ(ends, 1);
}

TEST_F(ApplyUpdate, ATakeBackThatFailsIsReportedAndLeavesTheNewProgramInPlace) {
    offer("0.2.4", nlohmann::json::array({serve_file("hm", "#!/bin/sh\necho new program\n")}));
    restart_failure = "Exec format error";
    auto start = host.start_new_program;
    host.start_new_program = [&, start](std::span<const std::string> extra) {
        // The start comes after the swap, so hm-launcher.old exists at this point, and removing it
        // makes the later take-back fail.
        fs::remove(folder / "hm-launcher.old");  // the way back is gone (removed by hand, say)
        return start(extra);
    };
    auto result = apply();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "update_failed");
    // Both errors are joined: first why the start failed, then why the old program could not be
    // put back.
    EXPECT_TRUE(result.error().message.starts_with("Exec format error; putting back failed: "))
        << result.error().message;
    EXPECT_EQ(run_program(), "new program\n");
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(state->busy->load());
}

TEST_F(ApplyUpdate, ANewProgramThatEndsWithinTheGracePeriodIsTakenBack) {
    // Here the served program is really run, so that its end can be watched.
    run_new_program = true;
    // An upper limit and not a delay: each of the programs below ends at once and is noticed then.
    host.grace = std::chrono::seconds(10);  // the watch ends as soon as the program does
    struct Case {
        const char* label;
        std::string program;
        std::string message;
    };
    // The three ways to end must be told apart in the message: by exit status, by signal, and by
    // an exit after the program has already cleaned the folder.
    const Case cases[] = {
        {"a library is missing", "#!/bin/sh\nexit 127\n", "the new program exited with status 127"},
        {"killed", "#!/bin/sh\nkill -9 $$\n", "the new program was ended by signal 9"},
        // Cleans up as the launcher's start does, then ends as a failed set-up would.
        {"ended after the start's clean-up", read_bytes(HML_START_PROBE), "the new program exited with status 2"},
    };
    // A large program shown by its digest, so a failure stays readable.
    auto shown = [](std::map<std::string, std::string> content) {
        // Works on its own copy of the map, so the caller's content is not touched.
        for (auto& [name, bytes] : content) {
            if (bytes.size() > 200) bytes = "sha256 " + sha256_hex(bytes);
        }
        return content;
    };
    for (const Case& c : cases) {
        // Starts from a fresh folder, since the .new files kept by the case before would otherwise
        // show up in this comparison.
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_bytes(exe, old_program);
        fs::permissions(exe, static_cast<fs::perms>(0755));
        write_bytes(folder / "b.so", "old b");
        offer(newer_version, {serve_file("hm", c.program), serve_file("b.so", "new b")});

        auto result = apply();
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error(), failed(c.message)) << c.label;
        // The old program is back, the new one kept for a later attempt.
        EXPECT_EQ(shown(folder_content()), shown({{"hm-launcher", old_program},
                                                  {"hm-launcher.new", c.program},
                                                  {"b.so", "old b"},
                                                  {"b.so.new", "new b"}}))
            << c.label;
        EXPECT_EQ(ends, 0) << c.label;  // this process keeps running
        EXPECT_FALSE(state->busy->load()) << c.label;
    }
    // The list grows over the whole loop, one start for each case.
    EXPECT_EQ(restarts.size(), std::size(cases));
    for (const support::Child& child : new_programs) {
        int status = 0;
        // With WNOHANG a child that has ended but was not waited for would give its pid; -1 means
        // the update has already collected it.
        EXPECT_EQ(::waitpid(child.pid(), &status, WNOHANG), -1) << "left a zombie";  // reaped already
    }

    // One that keeps running is handed over to: this process ends, the new program stays in place.
    const std::string lasting = "#!/bin/sh\nexec sleep 30\n";
    offer(newer_version, {serve_file("hm", lasting), serve_file("b.so", "new b")});
    // Kept short, because with a program that goes on running the grace period passes in full.
    host.grace = std::chrono::milliseconds(200);
    ASSERT_TRUE(apply());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(read_bytes(exe), lasting);
    EXPECT_EQ(read_bytes(folder / "b.so"), "new b");
    EXPECT_FALSE(fs::exists(folder / "hm-launcher.old"));  // the way back goes once the grace period has passed
    EXPECT_EQ(read_bytes(folder / "b.so.old"), "old b");
    // One program for each failed case and the lasting one: 3 + 1 = 4.
    ASSERT_EQ(new_programs.size(), std::size(cases) + 1);
    EXPECT_EQ(new_programs.back().kill(0), std::error_code()) << "still running, not reaped";
}

TEST_F(ApplyUpdate, ACompleteNewFileIsReusedAndAPartialOneResumed) {
    const std::string lib(5000, 'L');
    // The halves use different letters, so a resumed part written at the wrong place would show in
    // the final comparison.
    const std::string pak = std::string(3000, 'a') + std::string(3000, 'b');
    write_bytes(folder / "lib.so.new", lib);                         // complete and correct
    write_bytes(folder / "data.pak.new.part", pak.substr(0, 3000));  // half of it
    // The program is the one already in place and lib.so.new is complete, which leaves data.pak as
    // the one file to ask for.
    offer(newer_version, {serve_file("hm", old_program), serve_file("lib.so", lib), serve_file("data.pak", pak)});

    ASSERT_TRUE(apply());
    std::vector<SeenRequest> asked;
    for (const SeenRequest& r : server.requests()) {
        if (r.path.starts_with("/v1/files/")) asked.push_back(r);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, "/v1/files/launcher/data.pak");
    // 3000 of the 6000 bytes are on disk, so the request starts at offset 3000, the first missing
    // byte.
    EXPECT_EQ(asked[0].header("range"), "bytes=3000-");
    EXPECT_EQ(read_bytes(folder / "lib.so"), lib);
    EXPECT_EQ(read_bytes(folder / "data.pak"), pak);
    EXPECT_FALSE(fs::exists(folder / "data.pak.new.part"));
}

TEST_F(ApplyUpdate, AFailedDownloadSwapsNothing) {
    write_bytes(folder / "b.so", "old b");
    auto broken = serve_file("b.so", "new b");
    // Set after serve_file, so the entry still describes a proper file while the server answers
    // 404 for it.
    server.route("GET", "/v1/files/launcher/b.so", [](const SeenRequest&) { return Reply::text("gone", 404); });
    offer(newer_version, {serve_file("hm", "new program"), broken});
    auto result = apply();
    ASSERT_FALSE(result);
    // The download's own error code comes through, not update_failed, which stands for the later
    // steps.
    EXPECT_EQ(result.error().code, "download");
    EXPECT_EQ(run_program(), "old program\n");
    EXPECT_EQ(read_bytes(folder / "b.so"), "old b");
    EXPECT_TRUE(restarts.empty());
    EXPECT_FALSE(state->busy->load());
}

}  // namespace
}  // namespace hml::update
