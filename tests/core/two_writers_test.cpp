// Two copies of the launcher replacing settings.json or session.json at the same moment: every read sees one
// whole text, a write told "success" put its own text there, and a failed write never lands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/session_store.hpp"
#include "core/settings_file.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

// Also sizes the arrays in Record and bounds the rounds parse_mark accepts, so the three stay in
// step.
constexpr int writer_rounds = 40;
constexpr const char* writers_backend = "https://api.example.net";

// Who wrote a text, and in which round.
struct Mark {
    int writer = 0;
    int round = 0;
};

std::string mark_text(Mark mark) { return "w" + std::to_string(mark.writer) + " r" + std::to_string(mark.round); }

// Accepts exactly what mark_text makes, such as "w1 r12", and nothing before or after it. The
// range check also matters to judge, which uses both numbers as array indexes.
std::optional<Mark> parse_mark(std::string_view text) {
    Mark mark;
    // Five characters is the shortest mark, "w0 r0", so the fixed positions read here exist.
    if (text.size() < 5 || text[0] != 'w' || text[2] != ' ' || text[3] != 'r') return std::nullopt;
    mark.writer = text[1] - '0';
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data() + 4, end, mark.round);
    bool known = (mark.writer == 0 || mark.writer == 1) && mark.round >= 0 && mark.round < writer_rounds;
    if (ec != std::errc{} || at != end || !known) return std::nullopt;
    return mark;
}

// One kind of file under test: write stores a mark in one field of a real document and read gets
// it back through the real parser, so the test itself needs no knowledge of either format.
struct Target {
    const char* name;
    std::string file;
    std::function<Result<void>(const std::filesystem::path&, Mark)> write;
    std::function<std::optional<Mark>(std::string_view)> read;  // none: not one whole text
};

Target settings_target() {
    return {"settings", "settings.json",
            [](const std::filesystem::path& dir, Mark mark) {
                Settings s = normalize_settings(default_settings());
                s.jvm_args = mark_text(mark);
                // If the file were overwritten in place, the short text would leave the tail of
                // the long one behind it, and the read would find no whole document.
                s.java_path = std::string(mark.writer == 0 ? 3000 : 40, 'j');  // texts of different lengths
                return write_settings_file(s, dir);
            },
            [](std::string_view text) -> std::optional<Mark> {
                auto s = settings_from_text(text);
                return s ? parse_mark(s->jvm_args) : std::nullopt;
            }};
}

Target session_target() {
    return {"session", "session.json",
            [](const std::filesystem::path& dir, Mark mark) {
                // The mark travels in the name field; the rest of the session is the same in every
                // round apart from the expiry time.
                return save_session(Session{"token", unix_now() + 3600, mark_text(mark), writers_backend}, dir);
            },
            [](std::string_view text) -> std::optional<Mark> {
                auto s = session_from_text(text);
                return s ? parse_mark(s->name) : std::nullopt;
            }};
}

// Writer 1 writes every third round under a file size limit far below its text, so that write fails part-way.
bool meant_to_fail(int writer, int round) { return writer == 1 && round % 3 == 0; }

// What both processes record, in memory they share, judged once both have ended.
struct Record {
    // Missing is the zero value, so a fresh Record says that nothing was seen. An outcome of 0
    // likewise means that the round never ended, which judge does not take for success.
    enum class Seen : std::int8_t { missing, unreadable, mark };
    // Each process fills only its own row, so the two need no lock between them.
    std::int8_t outcome[2][writer_rounds];  // 1 success, 2 failure
    struct Read {
        Seen seen;
        Mark mark;
    } read[2][writer_rounds];  // what the file held right after each write
};

// Runs in both processes at once, each with its own writer number. The file is read back straight
// after each write, when it may hold either writer's text.
void write_rounds(const Target& target, const std::filesystem::path& dir, int writer, Record& record) {
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    for (int round = 0; round < writer_rounds; ++round) {
        bool failing = meant_to_fail(writer, round);
        if (failing) {
            rlimit small = unlimited;
            // Only the soft limit is lowered, since a process may raise that again up to its hard
            // limit. Sixteen bytes is less than either kind of document.
            small.rlim_cur = 16;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        bool ok = bool(target.write(dir, Mark{writer, round}));
        // Restored before the next round, so that its write is not limited as well.
        if (failing) ::setrlimit(RLIMIT_FSIZE, &unlimited);
        record.outcome[writer][round] = ok ? 1 : 2;

        Record::Read& read = record.read[writer][round];
        auto bytes = support::read_whole_file(dir / target.file);
        auto mark = bytes ? target.read(*bytes) : std::nullopt;
        read.seen = !bytes ? Record::Seen::missing : mark ? Record::Seen::mark : Record::Seen::unreadable;
        if (mark) read.mark = *mark;
    }
}

// Counts the broken promises in one writer's rounds. It looks up outcomes of both writers, so it
// must run after both have ended.
std::string judge(const Record& record, int writer) {
    int unreadable = 0, failed_landed = 0, success_lost = 0, wrong_outcome = 0;
    for (int round = 0; round < writer_rounds; ++round) {
        bool ok = record.outcome[writer][round] == 1;
        // True when the outcome contradicts the plan, in either direction: a success that should
        // have failed, or a failure that should have succeeded.
        if (ok == meant_to_fail(writer, round)) wrong_outcome++;
        const Record::Read& read = record.read[writer][round];
        // Nobody removes the file, so after a success it is there.
        if (read.seen == Record::Seen::unreadable || (ok && read.seen == Record::Seen::missing)) unreadable++;
        // The other states carry no mark worth following.
        if (read.seen != Record::Seen::mark) continue;
        // If writer 0 reads "w1 r3", this looks at outcome[1][3]. Round 3 is one that writer 1 is
        // meant to fail, so its text should never be in the file.
        if (record.outcome[read.mark.writer][read.mark.round] != 1) failed_landed++;
        // After a success the file may hold this round's text or the other writer's. This writer's
        // own text from another round, say r4 after a success in round 5, means the new text did
        // not take its place.
        if (ok && read.mark.writer == writer && read.mark.round != round) success_lost++;
    }
    return "unreadable " + std::to_string(unreadable) + ", text of a failed write " + std::to_string(failed_landed) +
           ", success lost " + std::to_string(success_lost) + ", wrong outcome " + std::to_string(wrong_outcome);
}

class TwoWriters : public ::testing::TestWithParam<Target> {};

// GoogleTest finds this by its name and argument type and prints the target's name in place of its
// raw bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

TEST_P(TwoWriters, EveryReadIsWholeAndEveryOutcomeTrue) {
    const Target& target = GetParam();
    test::TempDir dir;
    // Mapped before the fork, so parent and child see the same pages; ordinary memory would be
    // copied, and the child's records lost.
    void* shared = ::mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto& record = *new (shared) Record{};
    // The pipe is the starting signal: the child waits in read until the parent sends one byte, so
    // that their rounds overlap.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it neither runs TempDir's destructor on the directory
    // still in use nor goes on into the other tests.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(2);
        write_rounds(target, dir.path(), 1, record);
        ::_exit(0);
    }
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    write_rounds(target, dir.path(), 0, record);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(go[0]);
    ::close(go[1]);
    // A child that was killed or never got its starting byte is caught here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The counts are compared as one text, so a failure shows all four at once.
    std::string clean = "unreadable 0, text of a failed write 0, success lost 0, wrong outcome 0";
    EXPECT_EQ(judge(record, 0), clean) << "writer 0";
    EXPECT_EQ(judge(record, 1), clean) << "writer 1";
    ::munmap(shared, sizeof(Record));
}

INSTANTIATE_TEST_SUITE_P(Files, TwoWriters, ::testing::Values(settings_target(), session_target()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hml::core
