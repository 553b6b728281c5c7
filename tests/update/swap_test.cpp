/*
 * Exercises swapping new files over old ones and taking the swaps back, on real files in temporary
 * folders. swap_all and swap_in_file return records of what they did, and undo_swaps and undo_swap
 * need those records to restore the earlier state. Between the two steps the previous content sits
 * under ".old"; a successful undo brings it back and returns the new content to ".new". Failures
 * are provoked with folders or missing files in the way, or with DriveAnswers and SyncJournal,
 * which are set up before the calls they are to disturb.
 */
#include "update/swap.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/drive_answers.hpp"
#include "support/exfat_drive.hpp"
#include "support/sync_journal.hpp"
#include "support/temp_dir.hpp"
#include "support/unique_fd.hpp"

namespace hml::update {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms rwxr_xr_x = static_cast<fs::perms>(0755);

// Appends to the whole name, so "b.so" becomes "b.so.new"; replacing the extension would give
// "b.new".
fs::path with_new(const fs::path& p) { return fs::path(p.string() + ".new"); }

// The names that left `dir`, moved away or deleted, while `action` ran, in order.
std::vector<std::string> names_gone_during(const fs::path& dir, const std::function<void()>& action) {
    // Non-blocking, so that the read loop below ends once the queued events are used up instead of
    // waiting for more. The watch must be in place before the action runs, or its events are lost.
    support::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_TRUE(watch);
    // A rename onto an existing name reports only the source name as gone. A target that is
    // deleted or moved away first would be reported too, which is how the callers tell the two
    // apart.
    EXPECT_GE(::inotify_add_watch(watch.get(), dir.c_str(), IN_MOVED_FROM | IN_DELETE), 0);
    action();
    std::vector<std::string> gone;
    // The bytes are read through inotify_event pointers, so the buffer needs that type's
    // alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) gone.emplace_back(event->name);
            // Records differ in length: a fixed header is followed by len bytes holding the padded
            // name, and one read may return several of them.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return gone;
}

std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // directory_iterator promises no order; sorting lets callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Swap, EveryFileSwappedIsExecutableAndThePreviousOneKept) {
    test::TempDir dir;
    test::write_bytes(dir / "prog", "old prog");
    test::write_bytes(dir / "prog.old", "older prog");  // left by an earlier update
    test::write_bytes(dir / "prog.new", "new prog");
    test::write_bytes(dir / "lib.so.new", "new lib");  // no previous file
    auto swapped = swap_all({{dir / "prog.new", dir / "prog"}, {dir / "lib.so.new", dir / "lib.so"}});
    ASSERT_TRUE(swapped) << swapped.error().message;
    EXPECT_EQ(test::read_bytes(dir / "prog"), "new prog");
    EXPECT_EQ(test::read_bytes(dir / "prog.old"), "old prog");
    EXPECT_EQ(test::read_bytes(dir / "lib.so"), "new lib");
    EXPECT_FALSE(fs::exists(dir / "lib.so.old"));
    EXPECT_EQ(test::file_mode(dir / "prog"), rwxr_xr_x);
    EXPECT_EQ(test::file_mode(dir / "lib.so"), rwxr_xr_x);
    // Records stand in the order of the pairs passed in, so index 0 is "prog" and index 1 is
    // "lib.so".
    ASSERT_EQ(swapped->size(), 2u);
    EXPECT_TRUE((*swapped)[0].had_old);
    EXPECT_FALSE((*swapped)[1].had_old);

    ASSERT_TRUE(undo_swaps(*swapped));  // as when the new program cannot be started
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old prog");
    // There was no earlier "lib.so", so taking the swap back must leave that name empty.
    EXPECT_FALSE(fs::exists(dir / "lib.so"));
    EXPECT_EQ(test::read_bytes(dir / "prog.new"), "new prog");
    EXPECT_EQ(test::read_bytes(dir / "lib.so.new"), "new lib");
}

TEST(Swap, NeitherASwapNorItsTakeBackLeavesTheTargetMissing) {
    test::TempDir dir;
    test::write_bytes(dir / "prog", "old prog");
    test::write_bytes(dir / "prog.new", "new prog");
    // Declared outside the lambda because the undo further down needs the record.
    core::Result<SwappedFile> swapped;
    // The new program replaces the old one in one step, the old one kept as a second link.
    EXPECT_EQ(names_gone_during(dir.path(), [&] { swapped = swap_in_file(dir / "prog.new", dir / "prog"); }),
              std::vector<std::string>{"prog.new"});
    ASSERT_TRUE(swapped) << swapped.error().message;
    EXPECT_EQ(test::read_bytes(dir / "prog.old"), "old prog");
    // The old program comes back over the new one in one step; no moment without a program at its name.
    EXPECT_EQ(names_gone_during(dir.path(), [&] { EXPECT_TRUE(undo_swap(*swapped)); }),
              std::vector<std::string>{"prog.old"});
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old prog");
    // The new bytes are back at "prog.new" although "prog" was never reported as leaving, so they
    // must regain this name without being moved away from the other.
    EXPECT_EQ(test::read_bytes(dir / "prog.new"), "new prog");
    EXPECT_FALSE(fs::exists(dir / "prog.old"));
}

// Swaps a program and a companion into `dir`, then takes both back.
void expect_swapped_and_taken_back(const fs::path& dir) {
    test::write_bytes(dir / "prog", "old prog");
    test::write_bytes(dir / "prog.new", "new prog");
    test::write_bytes(dir / "lib.so.new", "new lib");
    auto swapped = swap_all({{dir / "prog.new", dir / "prog"}, {dir / "lib.so.new", dir / "lib.so"}});
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(swapped) << swapped.error().message;
    ASSERT_EQ(test::read_bytes(dir / "prog"), "new prog");
    auto undone = undo_swaps(*swapped);
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old prog");
    EXPECT_EQ(test::read_bytes(dir / "prog.new"), "new prog");
    EXPECT_EQ(test::read_bytes(dir / "lib.so.new"), "new lib");
    for (const char* gone : {"prog.old", "lib.so"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
}

TEST(Swap, TakingASwapBackWorksOnADriveWithoutHardLinks) {
    {
        test::TempDir dir;
        test::DriveAnswers drive({.hard_link = EPERM});  // as exFAT and FAT answer
        expect_swapped_and_taken_back(dir.path());
    }
    // The faked answers ended with the block above, so this second round meets a real file system.
    // When none can be mounted the test shows as skipped, though the first round has already run.
    auto exfat = test::ExfatDrive::mount();
    if (!exfat) GTEST_SKIP() << "no exFAT drive to mount here: " << exfat.error();
    expect_swapped_and_taken_back(exfat->root());
}

TEST(Swap, ATakeBackThatCannotPutTheOldFileBackSaysSoAndKeepsTheNewOne) {
    for (bool links : {true, false}) {
        test::TempDir dir;
        test::write_bytes(dir / "prog", "old prog");
        test::write_bytes(dir / "prog.new", "new prog");
        auto swapped = swap_in_file(dir / "prog.new", dir / "prog");
        ASSERT_TRUE(swapped) << swapped.error().message;
        fs::remove(dir / "prog.old");  // by hand, say
        std::optional<test::DriveAnswers> drive;
        // Links are refused only from here on: the swap above ran normally and just the undo meets
        // the refusal.
        if (!links) drive.emplace(test::DriveRefusals{.hard_link = EPERM});
        auto undone = undo_swap(*swapped);
        ASSERT_FALSE(undone) << links;
        EXPECT_EQ(undone.error().code, "io") << links;
        EXPECT_EQ(test::read_bytes(dir / "prog"), "new prog") << links;  // a program at its name all the same
        // "prog" alone may remain: an undo that fails after giving the new file its ".new" name
        // again must also take that name away.
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"prog"}) << links;
    }
}

TEST(Swap, OnAFailingDriveTheOldProgramStaysAtItsNameOrBesideItAndAFailedPutBackIsSaid) {
    using Kind = test::SyncStep::Kind;
    using Content = std::map<std::string, std::string>;
    struct Case {
        const char* label;
        // An empty name means the folder itself, because dir / "" still leads to it.
        std::vector<std::pair<Kind, const char*>> refused;  // steps on these names fail with EIO
        Content left;
        bool put_back_failed;
        bool links = true;  // whether the drive takes hard links
    };
    const Content as_before{{"prog", "old prog"}, {"prog.new", "new prog"}};
    // A refused sync of the new file costs only that file: "prog.new" is gone and "prog"
    // untouched. A refused folder sync also hits the undo, so the contents are right yet putting
    // back counts as failed. With links, a refused move has left the old program at its name.
    // Without them the old program has already moved to "prog.old", and with the move back refused
    // as well it stays there.
    const Case cases[] = {
        {"the new file's sync", {{Kind::full_sync, "prog.new"}}, {{"prog", "old prog"}}, false},
        {"the folder's sync, after the swap and after its undo", {{Kind::full_sync, ""}}, as_before, true},
        {"the move onto the name", {{Kind::rename, "prog.new"}}, as_before, false},
        {"without links, the move onto the name and the move back",
         {{Kind::rename, "prog.new"}, {Kind::rename, "prog.old"}},
         {{"prog.new", "new prog"}, {"prog.old", "old prog"}},
         true,
         false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::write_bytes(dir / "prog", "old prog");
        test::write_bytes(dir / "prog.new", "new prog");
        test::SyncJournal drive;
        for (const auto& [kind, name] : c.refused) drive.refuse(kind, dir / name, EIO);
        std::optional<test::DriveAnswers> no_links;
        if (!c.links) no_links.emplace(test::DriveRefusals{.hard_link = EPERM});
        auto swapped = swap_all({{dir / "prog.new", dir / "prog"}});
        ASSERT_FALSE(swapped) << c.label;
        EXPECT_EQ(swapped.error().code, "io") << c.label;
        // Compares presence with the expected flag, so a put-back failure reported without cause
        // fails the test just as a missing one does.
        EXPECT_EQ(swapped.error().message.find("; putting back failed: ") != std::string::npos, c.put_back_failed)
            << c.label << ": " << swapped.error().message;
        Content left;
        for (const std::string& name : folder_names(dir.path())) left[name] = test::read_bytes(dir / name);
        // Comparing the whole folder catches stray files as well as wrong bytes.
        EXPECT_EQ(left, c.left) << c.label;
    }
}

TEST(Swap, AFailureInTheMiddlePutsBackEveryFileSwappedBeforeIt) {
    test::TempDir dir;
    const fs::path a = dir / "a", b = dir / "b.so", c = dir / "c.pak", d = dir / "d.dat";
    for (const fs::path& p : {a, b, c, d}) {
        test::write_bytes(p, "old " + p.filename().string());
        test::write_bytes(with_new(p), "new " + p.filename().string());
    }
    // Differs from the 0755 given to swapped-in files, so the mode check at the end proves that
    // the old file itself came back.
    fs::permissions(a, static_cast<fs::perms>(0700));
    // "c.pak" cannot be set aside: a folder full of things sits where its ".old" goes.
    test::write_bytes(dir / "c.pak.old" / "inside", "x");

    // The order sets up the case: "a" and "b.so" are swapped before "c.pak" fails, and "d.dat"
    // comes after the failure.
    auto swapped = swap_all({{with_new(a), a}, {with_new(b), b}, {with_new(c), c}, {with_new(d), d}});
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().code, "io");
    EXPECT_NE(swapped.error().message.find("os error"), std::string::npos) << swapped.error().message;
    for (const fs::path& p : {a, b, c, d}) {
        EXPECT_EQ(test::read_bytes(p), "old " + p.filename().string()) << p;
        EXPECT_EQ(test::read_bytes(with_new(p)), "new " + p.filename().string()) << p;
    }
    EXPECT_EQ(test::file_mode(a), static_cast<fs::perms>(0700));
    for (const char* gone : {"a.old", "b.so.old"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    // The folder in the way must survive with its content; neither the swap nor the putting back
    // may clear it.
    EXPECT_TRUE(fs::exists(dir / "c.pak.old" / "inside"));
}

TEST(Swap, AMissingNewFileChangesNothing) {
    test::TempDir dir;
    test::write_bytes(dir / "prog", "old");
    auto swapped = swap_in_file(dir / "prog.new", dir / "prog");
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().code, "io");
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old");
    // Guards against setting the old file aside and leaving it there when the new one turns out to
    // be missing.
    EXPECT_FALSE(fs::exists(dir / "prog.old"));
}

}  // namespace
}  // namespace hml::update
