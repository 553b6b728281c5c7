#include "update/swap.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "support/unique_fd.hpp"

namespace hml::update {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms rwxr_xr_x = static_cast<fs::perms>(0755);

fs::path with_new(const fs::path& p) { return fs::path(p.string() + ".new"); }

// The names that left `dir`, moved away or deleted, while `action` ran, in order.
std::vector<std::string> names_gone_during(const fs::path& dir, const std::function<void()>& action) {
    support::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_TRUE(watch);
    EXPECT_GE(::inotify_add_watch(watch.get(), dir.c_str(), IN_MOVED_FROM | IN_DELETE), 0);
    action();
    std::vector<std::string> gone;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) gone.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return gone;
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
    ASSERT_EQ(swapped->size(), 2u);
    EXPECT_TRUE((*swapped)[0].had_old);
    EXPECT_FALSE((*swapped)[1].had_old);

    undo_swaps(*swapped);  // as when the new program cannot be started
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old prog");
    EXPECT_FALSE(fs::exists(dir / "lib.so"));
    EXPECT_EQ(test::read_bytes(dir / "prog.new"), "new prog");
    EXPECT_EQ(test::read_bytes(dir / "lib.so.new"), "new lib");
}

TEST(Swap, TakingASwapBackNeverLeavesTheTargetMissing) {
    test::TempDir dir;
    test::write_bytes(dir / "prog", "old prog");
    test::write_bytes(dir / "prog.new", "new prog");
    auto swapped = swap_in_file(dir / "prog.new", dir / "prog");
    ASSERT_TRUE(swapped) << swapped.error().message;
    // The old program comes back over the new one in one step; no moment without a program at its name.
    EXPECT_EQ(names_gone_during(dir.path(), [&] { undo_swap(*swapped); }), std::vector<std::string>{"prog.old"});
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old prog");
    EXPECT_EQ(test::read_bytes(dir / "prog.new"), "new prog");
    EXPECT_FALSE(fs::exists(dir / "prog.old"));
}

TEST(Swap, AFailureInTheMiddlePutsBackEveryFileSwappedBeforeIt) {
    test::TempDir dir;
    const fs::path a = dir / "a", b = dir / "b.so", c = dir / "c.pak", d = dir / "d.dat";
    for (const fs::path& p : {a, b, c, d}) {
        test::write_bytes(p, "old " + p.filename().string());
        test::write_bytes(with_new(p), "new " + p.filename().string());
    }
    fs::permissions(a, static_cast<fs::perms>(0700));
    // "c.pak" cannot be set aside: a folder full of things sits where its ".old" goes.
    test::write_bytes(dir / "c.pak.old" / "inside", "x");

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
    EXPECT_TRUE(fs::exists(dir / "c.pak.old" / "inside"));
}

TEST(Swap, AMissingNewFileChangesNothing) {
    test::TempDir dir;
    test::write_bytes(dir / "prog", "old");
    auto swapped = swap_in_file(dir / "prog.new", dir / "prog");
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().code, "io");
    EXPECT_EQ(test::read_bytes(dir / "prog"), "old");
    EXPECT_FALSE(fs::exists(dir / "prog.old"));
}

}  // namespace
}  // namespace hml::update
