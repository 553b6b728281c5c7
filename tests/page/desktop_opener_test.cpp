/*
 * Checks how a folder is handed to the desktop's opener programs, using shell scripts in place of
 * the real ones. Candidates are tried in order until one exits with 0 or is still running when the
 * wait ends; a missing or failing one passes the turn to the next, and the last failure becomes
 * the error. The scripts write their calls to a log, which shows who was asked, in what order and
 * with which arguments. create_and_open makes the folder first, and folder_for chooses it by name.
 */
#include "page/desktop_opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "page/folders.hpp"
#include "page_fixture.hpp"
#include "support/library_text.hpp"
#include "support/lingering_opener.hpp"
#include "support/scoped_env.hpp"

namespace hml::page {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// For stubs that answer by exiting: long enough that a slow machine never makes one look like it lingers.
constexpr auto answers = 30s;

// A PATH holding only stub openers: shell scripts that record their argv, fail or hang.
class StubOpeners : public ::testing::Test {
  protected:
    // Records one line "<name> <args...>" to the log, then does `tail`.
    void stub(const std::string& name, const std::string& tail) {
        // The script sets a PATH of its own because the one it inherits holds just the stubs, and
        // some tails need tools such as readlink. "$*" joins the arguments with spaces, so the log
        // does not show where one ends and the next begins.
        const fs::path script = bin / name;
        std::ofstream(script) << "#!/bin/sh\nPATH=/usr/bin:/bin\necho \"" << name << " $*\" >> '" << log.string()
                              << "'\n"
                              << tail << "\n";
        // Without the execute permission the script could not be started and would count as a
        // failed opener.
        fs::permissions(script, fs::perms::owner_all);
    }
    // If no stub has run there is no log; the stream then fails to open and the result is an empty
    // string.
    std::string calls() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The order of the members matters: bin and log are built from dir, and path from bin. They
    // are destroyed in reverse, so path goes before the folder it refers to.
    testing::TempDir dir;
    fs::path bin = dir.path() / "bin";
    fs::path log = dir.path() / "calls.log";
    hml::test::ScopedPath path{bin};
};

TEST_F(StubOpeners, CandidatesInOrder) {
    const auto list = opener_candidates(false);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].program, "xdg-open");
    EXPECT_EQ(list[1].program, "gio");
    EXPECT_EQ(list[1].leading, std::vector<std::string>{"open"});
    EXPECT_EQ(list[2].program, "gnome-open");
    EXPECT_EQ(list[3].program, "kde-open");
    EXPECT_EQ(list[3].leading, std::vector<std::string>{"--"});
    // With true the list has one more entry, at the front, which moves xdg-open from first to
    // second place.
    EXPECT_EQ(opener_candidates(true).size(), 5u);
    EXPECT_EQ(opener_candidates(true)[1].program, "xdg-open");
}

TEST_F(StubOpeners, FirstSuccessEnds) {
    stub("xdg-open", "exit 0");
    // Would succeed as well, so its absence from the log shows that the search ended at the first
    // success.
    stub("gio", "exit 0");
    ASSERT_TRUE(open_with_desktop("/some/folder", opener_candidates(false), answers).has_value());
    EXPECT_EQ(calls(), "xdg-open /some/folder\n");
}

TEST_F(StubOpeners, FailuresFallThroughWithTheirArguments) {
    stub("xdg-open", "exit 3");
    stub("gio", "exit 4");
    stub("kde-open", "exit 0");  // gnome-open is missing
    // The space, "$HOME" and ";" arrive unchanged, so no shell interprets the folder's name on the
    // way. The leading arguments, "open" for gio and "--" for kde-open, come before it.
    ASSERT_TRUE(open_with_desktop("/a b/$HOME;x", opener_candidates(false), answers).has_value());
    EXPECT_EQ(calls(), "xdg-open /a b/$HOME;x\ngio open /a b/$HOME;x\nkde-open -- /a b/$HOME;x\n");
}

TEST_F(StubOpeners, StandardStreamsAreTheNullDeviceAndNothingElseIsInherited) {
    // A plain fork and exec would pass this descriptor on to the opener. It has to be 3 or higher,
    // or it would be one of the standard streams that are checked separately.
    int leak = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(leak, 3);
    // The script exits with the result of this chain, so one failed test makes the opener fail.
    // Output is looked up through $$, the script itself, because inside $(...) readlink's own
    // output is a pipe; its input is inherited, so /proc/self serves for descriptor 0.
    stub("xdg-open",
         "[ \"$(readlink /proc/self/fd/0)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] "
         "&& [ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] && [ ! -e /proc/$$/fd/" +
             std::to_string(leak) + " ]");
    EXPECT_TRUE(open_with_desktop("/x", opener_candidates(false), answers).has_value());
    ::close(leak);
}

TEST_F(StubOpeners, NoOpenerIsAnIoError) {
    const auto result = open_with_desktop("/x", opener_candidates(false));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "io");
    // All four programs are missing, and the message names the last one tried.
    EXPECT_EQ(result.error().message, "kde-open: " + hml::test::os_error_text(ENOENT));
    EXPECT_FALSE(result.error().backend);
}

TEST_F(StubOpeners, LastFailureIsReported) {
    // The three candidates before it are missing, yet the error is about this exit status, because
    // the last failure is the one kept.
    stub("kde-open", "exit 7");
    const auto result = open_with_desktop("/x", opener_candidates(false), answers);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "kde-open exited with status 7");
}

// An opener that runs its program in the foreground has done its work: it is left running in a session of its
// own, no other opener is tried, and once it exits it is reaped.
TEST_F(StubOpeners, LingeringOpenerIsSuccessAndLivesOnUntilItEnds) {
    test::LingeringOpener xdg_open(bin, "echo \"xdg-open $*\" >> '" + log.string() + "'");
    stub("gio", "exit 0");
    // Uses the default wait and not the long one: this opener does not exit by itself, so the call
    // returns only once the wait has run out.
    const auto opened = open_with_desktop("/x", opener_candidates(false));
    ASSERT_TRUE(opened) << opened.error().message;
    const auto pid = xdg_open.pid();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(xdg_open.alive());
    // A session whose id equals the process id is led by that process. Together with the separate
    // process group, this keeps signals sent to the caller's group from reaching the opener.
    EXPECT_EQ(::getsid(*pid), *pid) << "not in a session of its own";
    EXPECT_NE(::getpgid(*pid), ::getpgrp());
    xdg_open.release();
    EXPECT_TRUE(xdg_open.gone()) << "left unreaped";
    // The stub for gio was ready and is not in the log, so lingering counted as success.
    EXPECT_EQ(calls(), "xdg-open /x\n");
}

TEST_F(StubOpeners, CreatesTheFolderThenOpensIt) {
    stub("xdg-open", "exit 0");
    // "data" does not exist either, so the missing parent has to be created as well.
    const fs::path folder = dir.path() / "data" / "logs";
    ASSERT_TRUE(create_and_open(folder, opener_candidates(false), answers).has_value());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(calls(), "xdg-open " + folder.string() + "\n");
}

TEST_F(StubOpeners, FolderThatCannotBeCreatedIsAnIoError) {
    stub("xdg-open", "exit 0");
    // A regular file where a parent folder is needed makes the creation fail for any user, root
    // included, which a permission bit would not.
    testing::write_file(dir.path() / "file", "x");
    const auto result = create_and_open(dir.path() / "file" / "logs", opener_candidates(false));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, "io");
    // The opener must not be started for a folder that is not there.
    EXPECT_EQ(calls(), "");
}

// Screenshots lie under the first folder and logs under the second. A name that is not known gives
// the first folder itself, just as "game" does, and no error.
TEST(FolderFor, ChoosesByWhich) {
    EXPECT_EQ(folder_for("screenshots", "/i", "/d"), fs::path("/i/screenshots"));
    EXPECT_EQ(folder_for("logs", "/i", "/d"), fs::path("/d/logs"));
    EXPECT_EQ(folder_for("game", "/i", "/d"), fs::path("/i"));
    EXPECT_EQ(folder_for("anything", "/i", "/d"), fs::path("/i"));
}

}  // namespace
}  // namespace hml::page
