/*
 * Runs real programs through spawn and checks what comes back: lines, whole output, exit statuses,
 * errors and signals. A test fills in SpawnOptions, spawns, takes the piped stream out of the
 * child if it asked for one, reads it, then waits for the end. Reads of a pipe carry a deadline,
 * so a child that hangs fails its test instead of stalling the run. The long sleeps are never
 * waited out: they are killed by hand or when their owner goes.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace hml::support {
namespace {

using namespace std::chrono_literals;

SpawnOptions shell_script(std::string script) { return {.argv = {"/bin/sh", "-c", std::move(script)}}; }

// The outer value is false when the read gave no result, the inner one is empty when there are no
// more lines. Both end the loop alike, so a read that failed midway shows up as a shorter list in
// the caller's comparison. The five seconds are for one line, not for all of them.
std::vector<std::string> all_lines(LineReader& reader) {
    std::vector<std::string> lines;
    while (auto line = reader.next(deadline_after(5s))) {
        if (!*line) break;
        lines.push_back(**line);
    }
    return lines;
}

TEST(Process, ReadsStdoutLineByLineInItsWorkingFolder) {
    test::TempDir dir;
    // The last three pieces test line splitting: "b\r\n" must lose its carriage return, the bare
    // "\n" must come back as an empty line, and "c", which has no newline, must still be delivered
    // at the end.
    auto options = shell_script("pwd; echo a; echo noise >&2; printf 'b\\r\\n\\nc'; exit 3");
    options.cwd = dir.path();
    options.out = Stream::pipe();
    options.err = Stream::null();
    auto child = spawn(options);
    ASSERT_TRUE(child) << child.error().message();
    LineReader reader(child->take_stdout());
    EXPECT_EQ(all_lines(reader), (std::vector<std::string>{dir.path().string(), "a", "b", "", "c"}));
    auto end = child->wait(deadline_after(5s));
    ASSERT_EQ(end.end, WaitEnd::exited);
    EXPECT_EQ(end.status, (ExitStatus{3, 0}));
    EXPECT_EQ(child->wait().status, (ExitStatus{3, 0}));  // asked again: the same answer
}

TEST(Process, GivesTheChildExactlyTheEnvironmentAsked) {
    auto env = environment_snapshot();
    set_environment(env, "HML_PROCESS_TEST", "one");
    // Setting a name again replaces its value, and setting it to nullopt below removes it.
    set_environment(env, "HML_PROCESS_TEST", "two");
    EXPECT_EQ(find_environment(env, "HML_PROCESS_TEST"), "two");
    set_environment(env, "HML_PROCESS_TEST", std::nullopt);
    EXPECT_EQ(find_environment(env, "HML_PROCESS_TEST"), std::nullopt);

    SpawnOptions options{.argv = {"/usr/bin/env"}, .env = std::vector<std::string>{"A=1", "B=x y"}};
    options.out = Stream::pipe();
    auto child = spawn(options);
    ASSERT_TRUE(child);
    auto text = read_to_end(child->take_stdout().get(), deadline_after(5s));
    ASSERT_TRUE(text);
    // Comparing the whole text shows both that the two entries arrive in order and that nothing of
    // the test's own environment is added.
    EXPECT_EQ(*text, "A=1\nB=x y\n");
    EXPECT_TRUE(child->wait().status.success());
}

TEST(Process, SendsBothOutputsIntoOneFile) {
    test::TempDir dir;
    auto log = dir.path() / "out.log";
    // Both streams get this one open file, so they share its write position and "err" lands after
    // "out". Opening the log twice would give two positions, each starting at zero, and one text
    // would overwrite the other.
    UniqueFd fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    // No input stream is asked for, so read must meet the end of input at once and take the echo
    // branch.
    auto options = shell_script("echo out; echo err >&2; read x || echo no-input");
    options.out = Stream::to_fd(fd.get());
    options.err = Stream::to_fd(fd.get());
    auto child = spawn(options);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->wait(deadline_after(5s)).status.success());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "out\nerr\nno-input\n");
}

TEST(Process, TimesOutThenKills) {
    auto child = spawn({.argv = {"sleep", "30"}});  // a bare name goes through PATH
    ASSERT_TRUE(child);
    auto start = SteadyClock::now();
    EXPECT_EQ(child->wait(deadline_after(50ms)).end, WaitEnd::timed_out);
    EXPECT_GE(SteadyClock::now() - start, 50ms);
    // A child ended by a signal has no exit code, only the signal. Once it is reaped its process
    // id may be given to another process, so the kill that follows must report an error and send
    // nothing.
    EXPECT_EQ(child->kill_and_reap(), (ExitStatus{std::nullopt, SIGKILL}));
    EXPECT_EQ(child->kill(SIGTERM), std::errc::no_such_process);
}

TEST(Process, WaitEndsWhenTheOtherDescriptorIsReady) {
    int ends[2];
    // Close-on-exec matters here: if the child kept a copy of the write end, closing ours would
    // cause no hang-up and the wait below would last until the sleep ended.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    auto child = spawn({.argv = {"/bin/sleep", "30"}});
    ASSERT_TRUE(child);
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        write_end.reset();  // a hang-up counts as ready
    });
    // With no deadline, only the descriptor or the child's end can finish this wait.
    EXPECT_EQ(child->wait(std::nullopt, read_end.get()).end, WaitEnd::other_fd);
    stopper.join();
    // The child is still running after that wait. False means no error, so the signal was sent.
    EXPECT_FALSE(child->kill(SIGKILL));
    EXPECT_EQ(child->wait(deadline_after(5s)).status.signal, SIGKILL);
}

TEST(Process, OnlyTheStandardStreamsReachTheChild) {
    test::TempDir dir;
    int leak = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as libcurl's sockets
    // Below 3 the descriptor would be one of the standard streams and the test would prove
    // nothing.
    ASSERT_GE(leak, 3);
    UniqueFd out(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(out.get(), 3);
    // The shell puts its own process id in place of $$, so the listing is that of the spawned
    // process.
    auto options = shell_script("ls /proc/$$/fd");
    options.out = Stream::to_fd(out.get());
    auto child = spawn(options);
    ::close(leak);
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_TRUE(child->wait(deadline_after(5s)).status.success());
    EXPECT_EQ(test::read_bytes(dir / "out"), "0\n1\n2\n");
}

TEST(Process, DropKillsUnlessTheChildMustOutliveUs) {
    pid_t killed = 0, kept = 0;
    {
        auto a = spawn({.argv = {"/bin/sleep", "30"}});
        auto b = spawn({.argv = {"/bin/sleep", "30"}, .new_session = true, .kill_on_drop = false});
        ASSERT_TRUE(a && b);
        killed = a->pid();
        kept = b->pid();
        // Destroyed first at the end of the block, and this is what kills the child; the
        // destructor of a then has nothing left to do.
        Child moved = std::move(*a);  // the owner moves; the moved-from one owns nothing
    }
    EXPECT_NE(::kill(killed, 0), 0);  // reaped, so gone altogether
    // Signal 0 sends nothing and only asks whether the process exists. The leader of a new session
    // has a session id equal to its process id. As b left its child running, the test kills and
    // reaps it itself.
    ASSERT_EQ(::kill(kept, 0), 0);
    EXPECT_EQ(::getsid(kept), kept);
    ::kill(kept, SIGKILL);
    ::waitpid(kept, nullptr, 0);
}

TEST(Process, StartsAProgramOtherThanArgvZero) {
    for (const char* program : {"sh", "/bin/sh"}) {  // a bare name still goes through PATH
        // With -c and no further arguments, $0 is the shell's argv[0]. The output therefore shows
        // that program chooses what runs while argv[0] is passed on untouched.
        SpawnOptions options{.argv = {"given-name", "-c", "echo \"$0\""}, .program = program};
        options.out = Stream::pipe();
        auto child = spawn(options);
        ASSERT_TRUE(child) << program << ": " << child.error().message();
        EXPECT_EQ(read_to_end(child->take_stdout().get(), deadline_after(5s)), "given-name\n") << program;
        EXPECT_TRUE(child->wait(deadline_after(5s)).status.success());
    }
}

TEST(Process, StartsTheChildInAProcessGroupOfItsOwnWhenAsked) {
    auto own = spawn({.argv = {"/bin/sleep", "30"}, .new_process_group = true});
    auto shared = spawn({.argv = {"/bin/sleep", "30"}});
    ASSERT_TRUE(own && shared);
    // The leader of a group has a group id equal to its process id; the other child stays in the
    // test's group.
    EXPECT_EQ(::getpgid(own->pid()), own->pid());
    EXPECT_EQ(::getpgid(shared->pid()), ::getpgrp());
}

// The signals the child starts with ignored, from /proc/self/status.
std::string ignored_signals(SpawnOptions options) {
    // An ignored signal stays ignored across exec, so cat reads about itself the mask that spawn
    // left it.
    options.argv = {"/bin/cat", "/proc/self/status"};
    options.out = Stream::pipe();
    auto child = spawn(options);
    if (!child) return "spawn failed";
    auto text = read_to_end(child->take_stdout().get(), deadline_after(5s)).value_or("");
    child->wait(deadline_after(5s));
    auto at = text.find("SigIgn:");
    // Skips the seven characters of the label and stops before the newline. For a label at 0, a
    // tab and 16 digits, the newline is at 24 and 24 - 0 - 7 = 17 characters are kept. The leading
    // tab does no harm, as stoull skips white space; the two failure texts are not numbers and
    // make it throw.
    return at == std::string::npos ? "no SigIgn" : text.substr(at + 7, text.find('\n', at) - at - 7);
}

TEST(Process, ResetsEverySignalWhenAsked) {
    // SIGALRM is not among the usual ones: only the full reset brings it back to its default.
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGALRM, &ignore, &before), 0);
    const std::string usual = ignored_signals({});
    const std::string all = ignored_signals({.reset_all_signals = true});
    ::sigaction(SIGALRM, &before, nullptr);
    // Signal n is bit n - 1 of the mask: SIGALRM, 14 on Linux, is 1 << 13, or 0x2000.
    const unsigned long long alarm_bit = 1ull << (SIGALRM - 1);
    EXPECT_NE(std::stoull(usual, nullptr, 16) & alarm_bit, 0u) << usual;
    EXPECT_EQ(std::stoull(all, nullptr, 16) & alarm_bit, 0u) << all;
}

// A program or folder that can't be used, or an empty argv, must make spawn itself fail, so that
// no caller mistakes it for a program that ran and exited badly.
TEST(Process, StartFailuresAreErrorsNotStatuses) {
    auto missing = spawn({.argv = {"/nonexistent/program"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    auto bad_cwd = spawn({.argv = {"/bin/true"}, .cwd = "/nonexistent/folder"});
    EXPECT_FALSE(bad_cwd);
    EXPECT_FALSE(spawn({}));
}

TEST(Process, ReadToEndHonoursItsDeadlineAndCap) {
    // The exec makes sleep take the shell's place and hold the error pipe open, so the digits
    // arrive but the end doesn't. The read must then give timed_out, not the part it has.
    auto options = shell_script("echo 0123456789 >&2; exec sleep 30");
    options.err = Stream::pipe();
    auto hanging = spawn(options);
    ASSERT_TRUE(hanging);
    auto text = read_to_end(hanging->take_stderr().get(), deadline_after(50ms));
    EXPECT_EQ(text.error(), std::errc::timed_out);

    auto chatty_options = shell_script("head -c 100000 /dev/zero");
    chatty_options.out = Stream::pipe();
    auto chatty = spawn(chatty_options);
    ASSERT_TRUE(chatty);
    auto capped = read_to_end(chatty->take_stdout().get(), deadline_after(5s), 10);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 10u);
    // 100000 bytes are more than a Linux pipe holds by default, so head can only succeed if the
    // read went on emptying the pipe after its cap of 10; closing it early would end head with
    // SIGPIPE.
    EXPECT_TRUE(chatty->wait().status.success());
}

}  // namespace
}  // namespace hml::support
