/*
 * Packs small tar.gz archives out of TarEntry lists, hands them to unpack_runtime, and checks both
 * the returned Result and the tree left on disk. An unpack goes from the archive into a staging
 * folder, from which the runtime's home takes the final name, so most checks look at final_dir
 * afterwards and at the absence of staging. Hostile, broken and unusual archives are covered, and
 * the drive's own answers are altered through SyncJournal and DriveAnswers, which act while the
 * object lives and so must be built before the unpack they are to affect. Cases in a loop share
 * one fixture, so a later unpack meets what an earlier one left.
 */
#include "install/java/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "install/java/probe.hpp"
#include "support/drive_answers.hpp"
#include "support/fake_runtime.hpp"
#include "support/sync_journal.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;
using test::TarEntry;

// The archive, the staging folder and the final folder are siblings inside runtime, which itself
// sits one level below dir. That leaves room on both levels for a test to look for files that
// escaped. The paths derive from dir and runtime, so the order of the members matters.
struct Unpack : ::testing::Test {
    test::TempDir dir;
    fs::path runtime = dir / "runtime";
    fs::path archive = runtime / "jre.tar.gz";
    fs::path staging = runtime / "java-21.tmp";
    fs::path final_dir = runtime / "java-21";

    // Only the parent is made here: staging and final_dir do not exist unless an earlier unpack or
    // the test itself creates them.
    void SetUp() override { fs::create_directories(runtime); }

    // Rewrites the same archive file on each call, so a test may call it repeatedly. A failure to
    // build the archive is recorded without stopping, and the unpack then runs on whatever was
    // written.
    core::Result<void> unpack(const std::vector<TarEntry>& entries) {
        if (auto failure = test::write_tar_gz(archive, entries)) ADD_FAILURE() << *failure;
        return unpack_runtime(archive, staging, final_dir);
    }
};

// The extra entries go after the base ones, and order counts in a tar: an extra can therefore
// name, link to or try to replace something the runtime has already laid down.
std::vector<TarEntry> runtime_with(std::vector<TarEntry> entries, const std::vector<TarEntry>& extra) {
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

std::vector<TarEntry> runtime_with(const std::vector<TarEntry>& extra) {
    return runtime_with(test::fake_runtime_entries(), extra);
}

// Looks at the name itself, so a dangling link counts as existing where fs::exists would answer
// false. An error other than "not found" also gives a type different from not_found, so a check
// for absence then fails instead of passing unnoticed.
bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

TEST_F(Unpack, InstallsTheHomeOfThePlainAndTheMacosLayout) {
    for (bool macos : {false, true}) {
        // The second pass unpacks over the runtime the first one installed, so replacing an
        // existing final_dir is exercised as well.
        ASSERT_TRUE(unpack(test::fake_runtime_entries({.macos_layout = macos}))) << macos;
        auto java = final_dir / "bin" / "java";
        ASSERT_TRUE(fs::is_regular_file(java)) << macos;
        EXPECT_EQ(::access(java.c_str(), X_OK), 0);
        // In the macOS layout the home is Contents/Home inside the top folder. Its contents must
        // land directly in final_dir, so bin/java is found at the same place for both layouts.
        EXPECT_FALSE(fs::exists(final_dir / "Contents"));
        EXPECT_EQ(fs::read_symlink(final_dir / "legal" / "NOTICE"), "LICENSE");  // links inside are kept
        EXPECT_FALSE(fs::exists(staging));
    }
}

// Each file is closed once unpacked, so one whose writeback failed may leave memory with its record of the loss
// before the tree is synced: the drive, watched from before the unpack, still tells, and no runtime takes the name.
TEST_F(Unpack, AFailedSyncOfTheDriveLeavesNoRuntime) {
    test::SyncJournal journal;
    // The refusal is set on runtime, the parent of both names checked below, and EIO has to
    // surface as the "io" error.
    journal.refuse(test::SyncStep::Kind::drive_sync, runtime, EIO);
    auto result = unpack(test::fake_runtime_entries());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "io");
    EXPECT_FALSE(exists_no_follow(final_dir));
    EXPECT_FALSE(exists_no_follow(staging));
}

TEST_F(Unpack, ArchivesWithoutARuntimeAreRefused) {
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        const char* message;
    };
    // The refusals differ in how far the search gets: with no folder at the top there is no home
    // to look in, with a folder but no bin/java there is a home without a java, and a bin/java
    // that is a directory does not count as one.
    const std::vector<Case> cases = {
        {"files only", {TarEntry::file("README", "x"), TarEntry::file("bin-java", "x")}, "empty runtime archive"},
        {"no java", {TarEntry::dir("jdk"), TarEntry::file("jdk/release", "x")}, "runtime has no java"},
        {"java is a folder",
         {TarEntry::dir("jdk"), TarEntry::dir("jdk/bin"), TarEntry::dir("jdk/bin/java")},
         "runtime has no java"},
    };
    for (const auto& c : cases) {
        auto result = unpack(c.entries);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), core::error_new("bad_data", c.message)) << c.name;
        // A refused archive has to remove its own staging folder too, or the next case would start
        // on its remains.
        EXPECT_FALSE(fs::exists(final_dir)) << c.name;
        EXPECT_FALSE(fs::exists(staging)) << c.name;
    }
}

TEST_F(Unpack, NothingLandsOutsideTheStagingFolder) {
    // The victim lies in dir, above runtime, so it is outside both staging and final_dir. Its
    // content is read again after each case.
    std::ofstream(dir / "victim") << "keep";
    // Must equal the top folder of the default fake runtime, so that the extra entries join the
    // home that gets installed instead of forming a second folder beside it.
    const std::string top = "jdk-21.0.2+13-jre/";
    struct Case {
        const char* name;
        std::vector<TarEntry> extra;
        // Runs after a successful unpack, when the home already has its final name, so paths
        // inside the runtime are given from final_dir.
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"dot-dot name",
         {TarEntry::file("../x", "bad"), TarEntry::file(top + "../../y", "bad"), TarEntry::file("a/../../z", "bad")},
         [&] {
             // Names are taken from the staging folder, runtime/java-21.tmp, so "../x" would come
             // out as runtime/x.
             EXPECT_FALSE(fs::exists(runtime / "x"));
             EXPECT_FALSE(fs::exists(dir / "y"));
             EXPECT_FALSE(fs::exists(dir / "z"));
         }},
        {"absolute name",
         {TarEntry::file((dir / "abs").string(), "bad")},
         [&] { EXPECT_FALSE(fs::exists(dir / "abs")); }},
        {"symlink out, then a file through it",
         {TarEntry::symlink(top + "out", "../../.."), TarEntry::file(top + "out/escaped", "bad"),
          TarEntry::symlink(top + "abs", dir.path().string()), TarEntry::file(top + "abs/escaped2", "bad")},
         [&] {
             // The link lies in the top folder inside staging, so "../../.." climbs to staging,
             // then runtime, then dir. Had it been followed, "out/escaped" would have been written
             // as dir/escaped.
             EXPECT_FALSE(fs::is_symlink(final_dir / "out"));  // the file behind it landed in a plain folder
             EXPECT_FALSE(fs::is_symlink(final_dir / "abs"));
             EXPECT_FALSE(fs::exists(dir / "escaped"));
             EXPECT_FALSE(fs::exists(dir / "escaped2"));
         }},
        {"symlink turned outward by a later one",
         {TarEntry::symlink(top + "c", "a/b/../.."), TarEntry::dir(top + "a"), TarEntry::symlink(top + "a/b", "..")},
         [&] { EXPECT_FALSE(exists_no_follow(final_dir / "c")); }},
        {"symlink turned outward by a later one, to nothing",
         {TarEntry::symlink(top + "c", "a/b/../../missing"), TarEntry::dir(top + "a"),
          TarEntry::symlink(top + "a/b", "..")},
         [&] {
             // Here a/b is "..", which from a is the home. So "a/b/../../missing" goes home,
             // staging, runtime, and names runtime/missing. With a/b as a plain folder the same
             // text would stay in the home, so c can be judged only once the later entries are
             // known. That nothing exists at the end of the path does not excuse it.
             EXPECT_FALSE(exists_no_follow(final_dir / "c"));
             EXPECT_TRUE(fs::is_symlink(final_dir / "a" / "b"));  // ".." from a is still inside
         }},
        {"dangling or looping symlink inside",
         {TarEntry::symlink(top + "legal/gone", "missing/../x"), TarEntry::symlink(top + "loop", "loop")},
         [&] {
             // The text is kept as written, not shortened to "x", although the target does not
             // exist: dangling is allowed as long as the path stays inside.
             EXPECT_EQ(fs::read_symlink(final_dir / "legal" / "gone"), "missing/../x");
             EXPECT_FALSE(exists_no_follow(final_dir / "loop"));  // never resolves, so it is not kept
         }},
        {"hard link out",
         {TarEntry::hardlink(top + "victim", "../victim"),
          TarEntry::hardlink(top + "victim2", (dir / "victim").string()), TarEntry::symlink(top + "up", "../.."),
          TarEntry::hardlink(top + "victim3", top + "up/victim")},
         [&] {
             EXPECT_FALSE(fs::exists(final_dir / "victim"));
             EXPECT_FALSE(fs::exists(final_dir / "victim2"));
             EXPECT_FALSE(fs::exists(final_dir / "victim3"));
             // A second name for the victim would raise its link count wherever that name was
             // made, so this also catches a link at a place the checks above do not look.
             EXPECT_EQ(fs::hard_link_count(dir / "victim"), 1u);
         }},
        {"hard link inside",
         {TarEntry::hardlink(top + "bin/java2", top + "bin/java")},
         [&] { EXPECT_EQ(fs::hard_link_count(final_dir / "bin" / "java2"), 2u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = unpack(runtime_with(c.extra));
        // Entries that point outside are left out or made harmless, and the rest of the runtime
        // still installs: one bad link does not fail the archive.
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_TRUE(fs::is_regular_file(final_dir / "bin" / "java"));
        c.check();
        // Writing through a link would change the victim without creating a new name, which the
        // existence checks could not show.
        std::ifstream victim(dir / "victim");
        std::string text;
        victim >> text;
        EXPECT_EQ(text, "keep");
    }
}

// The home is renamed out of the staging folder, so a link that leaves it would point beside the runtime.
TEST_F(Unpack, LinksAreJudgedAgainstTheRuntimeHome) {
    for (bool macos : {false, true}) {
        SCOPED_TRACE(macos ? "macOS layout" : "plain layout");
        test::FakeRuntime layout{.macos_layout = macos};
        // The folder that will be renamed to final_dir: the top folder itself in the plain layout,
        // two levels further down in the macOS one.
        const std::string home = layout.top + (macos ? "/Contents/Home" : "");
        // The last component of home, which disappears when the folder is renamed to java-21.
        const std::string home_name = macos ? "Home" : layout.top;
        // While staged, "../d" from the home is still inside the staging folder, but after the
        // rename it would name runtime/d. "back" leads to the home's own bin while staged, and
        // after the rename would look for runtime/Home/bin or its plain counterpart. Only bin/x,
        // whose "../lib/y" never climbs above the home, means the same before and after.
        auto result =
            unpack(runtime_with(test::fake_runtime_entries(layout),
                                {TarEntry::symlink(home + "/o", "../d"), TarEntry::dir(home + "/lib"),
                                 TarEntry::file(home + "/lib/y", "y"), TarEntry::symlink(home + "/bin/x", "../lib/y"),
                                 TarEntry::symlink(home + "/back", "../" + home_name + "/bin")}));
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_FALSE(exists_no_follow(final_dir / "o"));
        EXPECT_FALSE(exists_no_follow(final_dir / "back"));  // out and in again by name: the name is gone
        EXPECT_EQ(fs::read_symlink(final_dir / "bin" / "x"), "../lib/y");
        EXPECT_TRUE(fs::is_regular_file(final_dir / "bin" / "x"));
    }
    // A home that is itself a link: the runtime must not become a link beside itself.
    const std::string top = "jdk-21.0.2+13-jre/Contents/";
    // Home leads to the java only through the link to Real. Renaming the link itself would leave
    // runtime/java-21 pointing at "Real", which from there means runtime/Real, so the folder
    // behind the link has to be the one that moves.
    auto result =
        unpack({TarEntry::dir("jdk-21.0.2+13-jre"), TarEntry::dir(top), TarEntry::dir(top + "Real"),
                TarEntry::dir(top + "Real/bin"), TarEntry::file(top + "Real/bin/java", test::java_script(21), 0755),
                TarEntry::symlink(top + "Home", "Real")});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(fs::is_symlink(final_dir));
    EXPECT_TRUE(fs::is_regular_file(final_dir / "bin" / "java"));
}

// Follows links, so callers that care check is_symlink separately. A file that cannot be opened
// gives an empty string, which fails the comparison against the non-empty bytes expected here.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A drive that cannot hold links (exFAT, FAT) gets a copy of what each one names, judged as the link is.
TEST_F(Unpack, LinksADriveCannotHoldLandAsCopiesOfWhatTheyName) {
    std::ofstream(dir / "victim") << "keep";
    const std::string legal = "jdk-21.0.2+13-jre/legal/";
    // Several links come before the entries they name, and one names another link, so copies can
    // be made only after the whole archive has been read. From legal, "../../../../victim" climbs
    // the top folder, staging, runtime and dir, and so reaches the real victim, while
    // "../../beside" stops in staging, at a file that exists but does not belong to the home.
    const auto extra = std::vector<TarEntry>{
        TarEntry::dir(legal + "java.desktop"),
        TarEntry::symlink(legal + "java.desktop/LICENSE", "../java.base/LICENSE"),  // to an entry still to come
        TarEntry::symlink(legal + "java.desktop/ASSEMBLY_EXCEPTION", "../java.sql/ASSEMBLY_EXCEPTION"),  // a chain
        TarEntry::dir(legal + "java.base"),
        TarEntry::file(legal + "java.base/LICENSE", "base licence\n"),
        TarEntry::file(legal + "java.base/ASSEMBLY_EXCEPTION", "exception\n"),
        TarEntry::dir(legal + "java.sql"),
        TarEntry::symlink(legal + "java.sql/ASSEMBLY_EXCEPTION", "../java.base/ASSEMBLY_EXCEPTION"),
        TarEntry::symlink(legal + "out", "../../../../victim"),
        TarEntry::file("beside", "beside the home"),
        TarEntry::symlink(legal + "beside", "../../beside"),  // inside the staging folder, not the home
        TarEntry::symlink(legal + "loop1", "loop2"),
        TarEntry::symlink(legal + "loop2", "loop1"),
        TarEntry::symlink(legal + "gone", "missing"),
        TarEntry::symlink(legal + "all", "java.base"),
        TarEntry::hardlink("jdk-21.0.2+13-jre/bin/java2", "jdk-21.0.2+13-jre/bin/java"),
    };
    const fs::path home_legal = final_dir / "legal";
    // NOTICE comes from the default entries, where it links to LICENSE beside it.
    // ASSEMBLY_EXCEPTION under java.desktop needs two hops, through java.sql to java.base, before
    // there are bytes to copy.
    const std::pair<fs::path, const char*> copies[] = {
        {home_legal / "NOTICE", "test runtime\n"},
        {home_legal / "java.desktop" / "LICENSE", "base licence\n"},
        {home_legal / "java.desktop" / "ASSEMBLY_EXCEPTION", "exception\n"},
        {home_legal / "java.sql" / "ASSEMBLY_EXCEPTION", "exception\n"},
    };
    const std::string java_bytes = test::java_script(21);
    // Each of these codes counts as a drive without links, so each has to lead to the same tree.
    for (int refusal : {EPERM, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(refusal);
        // Declared outside the block so that the altered answers end with it, and the reads and
        // the probe below meet the real drive.
        core::Result<void> result;
        {
            test::DriveAnswers drive({.hard_link = refusal, .symbolic_link = refusal});
            result = unpack(runtime_with(extra));
        }
        ASSERT_TRUE(result) << result.error().message;
        for (const auto& [path, bytes] : copies) {
            EXPECT_FALSE(fs::is_symlink(path)) << path;
            EXPECT_EQ(text_of(path), bytes) << path;
        }
        // These have no file inside the home to copy: one ends above staging, one beside the home,
        // two name each other, one names nothing and one names a folder. They are dropped without
        // failing the unpack.
        for (const char* dropped : {"out", "beside", "loop1", "loop2", "gone", "all"})
            EXPECT_FALSE(exists_no_follow(home_legal / dropped)) << dropped;
        // The hard link was refused as well, so java2 has to be a file with its own copy of the
        // bytes.
        EXPECT_EQ(text_of(final_dir / "bin" / "java2"), java_bytes);
        EXPECT_EQ(probe_java(final_dir / "bin" / "java"), 21u);
        EXPECT_EQ(text_of(dir / "victim"), "keep");
    }
    // Even the java itself may be a link, to a program further on: its copy can run.
    const std::string top = "jdk-21.0.2+13-jre";
    {
        // bin/java comes before the launcher it names, so whether the archive has a java can be
        // decided only after the copies are made. The probe below starts the copy, so it needs the
        // launcher's execute bits along with its bytes.
        test::DriveAnswers drive({.symbolic_link = EPERM});
        auto result = unpack({TarEntry::dir(top), TarEntry::dir(top + "/bin"),
                              TarEntry::symlink(top + "/bin/java", "../lib/launcher"), TarEntry::dir(top + "/lib"),
                              TarEntry::file(top + "/lib/launcher", test::java_script(21), 0755)});
        ASSERT_TRUE(result) << result.error().message;
    }
    EXPECT_FALSE(fs::is_symlink(final_dir / "bin" / "java"));
    EXPECT_EQ(probe_java(final_dir / "bin" / "java"), 21u);
    // Where links can be made they stay links.
    ASSERT_TRUE(unpack(runtime_with(extra)));
    // The same entries without refusals. "all" is kept now, because a link to a folder is fine as
    // a link and just has no copy, while "beside" is dropped here too, since leaving the home does
    // not depend on the drive.
    EXPECT_EQ(fs::read_symlink(home_legal / "java.desktop" / "LICENSE"), "../java.base/LICENSE");
    EXPECT_EQ(fs::read_symlink(home_legal / "all"), "java.base");
    EXPECT_FALSE(exists_no_follow(home_legal / "beside"));
}

// A link is resolved as the kernel resolves it, whether it lands as a link or as a copy: a part followed by more,
// a trailing "/" included, must be a folder, so these name no file on either drive.
TEST_F(Unpack, ALinkTheKernelCannotFollowNamesNothingOnEitherDrive) {
    const std::string bin = "jdk-21.0.2+13-jre/bin/";
    // Shortening these as text would turn each of them into "java", a file that exists. Followed
    // step by step, "java/", "java/." and "java/../java" need java to be a folder, and
    // "missing/../java" needs missing to exist.
    const char* targets[] = {"java/", "java/.", "java/../java", "missing/../java"};
    std::vector<TarEntry> extra;
    for (std::size_t i = 0; i < std::size(targets); ++i)
        extra.push_back(TarEntry::symlink(bin + "l" + std::to_string(i), targets[i]));
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "links refused" : "links made");
        core::Result<void> result;
        {
            // Empty in the pass where links are made, so nothing is altered then. In the other
            // pass the refusal ends with the block, before the checks.
            std::optional<test::DriveAnswers> drive;
            if (refused) drive.emplace(test::DriveRefusals{.symbolic_link = EPERM});
            result = unpack(runtime_with(extra));
        }
        ASSERT_TRUE(result) << result.error().message;
        for (std::size_t i = 0; i < std::size(targets); ++i) {
            std::error_code ec;
            // Follows links and answers false on an error instead of throwing, so a dangling link
            // that was kept and a link that was dropped both pass. What must not be there is a
            // readable file.
            EXPECT_FALSE(fs::is_regular_file(final_dir / "bin" / ("l" + std::to_string(i)), ec)) << targets[i];
        }
        EXPECT_EQ(probe_java(final_dir / "bin" / "java"), 21u);
    }
}

// A folder that holds a link cannot become a file, wherever the drive keeps that link only as a name to copy.
TEST_F(Unpack, AFolderHoldingALinkIsNotReplacedByAFileOnEitherDrive) {
    // One folder lies at the top of the archive beside the runtime's, the other inside the home,
    // so both a part that would be left behind and a part that would be installed are covered.
    for (const std::string folder : {"jdk", "jdk-21.0.2+13-jre/conf"}) {
        for (bool refused : {false, true}) {
            SCOPED_TRACE(folder + (refused ? ", links refused" : ", links made"));
            core::Result<void> result;
            {
                std::optional<test::DriveAnswers> drive;
                if (refused) drive.emplace(test::DriveRefusals{.symbolic_link = EPERM});
                // The link's own entry brings the folder into being, and a plain file of the
                // folder's name follows. Where links are refused, the folder may look empty on
                // disk because its link is only remembered, yet the outcome must be the same
                // error.
                result = unpack(runtime_with({TarEntry::symlink(folder + "/x", "l"), TarEntry::file(folder, "plain")}));
            }
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, "io");
            EXPECT_FALSE(fs::exists(final_dir));
        }
    }
}

// Only a drive that cannot hold links at all is answered with copies; any other failure to make one is the unpack's.
TEST_F(Unpack, ALinkThatFailsForAnotherReasonIsAnIoError) {
    for (int failure : {EACCES, EIO, ENOSPC}) {
        test::DriveAnswers drive({.symbolic_link = failure});
        auto result = unpack(test::fake_runtime_entries());
        ASSERT_FALSE(result) << failure;
        EXPECT_EQ(result.error().code, "io") << failure;
        EXPECT_FALSE(fs::exists(final_dir)) << failure;
    }
}

TEST_F(Unpack, DropsSetuidAndSetgid) {
    auto entries = test::fake_runtime_entries();
    for (auto& entry : entries) {
        // 06755 is setuid (04000) and setgid (02000) on top of 0755. The first two must go and the
        // execute bit must stay.
        if (entry.name.ends_with("bin/java")) entry.mode = 06755;
    }
    ASSERT_TRUE(unpack(entries));
    auto perms = fs::status(final_dir / "bin" / "java").permissions();
    EXPECT_EQ(perms & (fs::perms::set_uid | fs::perms::set_gid), fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Unpack, ClearsGroupAndOtherWriteBits) {
    auto entries = runtime_with({TarEntry::dir("jdk-21.0.2+13-jre/lib"),
                                 TarEntry::file("jdk-21.0.2+13-jre/lib/libjvm.so", "elf", 0666),
                                 TarEntry::hardlink("jdk-21.0.2+13-jre/bin/java2", "jdk-21.0.2+13-jre/bin/java")});
    // Overrides the modes given above, so folders and both java names ask for 0777 and the other
    // files for 0666. Symbolic links match neither branch and keep theirs.
    for (auto& entry : entries) {
        if (entry.kind == TarEntry::Kind::dir || entry.name.ends_with("java") || entry.name.ends_with("java2")) {
            // Without the group and other write bits (022), 0777 becomes 0755, and 0666 below
            // becomes 0644. The hard link asks for 0777 as well: it shares its inode with java, so
            // applying its mode unmasked would loosen java too.
            entry.mode = 0777;
        } else if (entry.kind == TarEntry::Kind::file) {
            entry.mode = 0666;
        }
    }
    ASSERT_TRUE(unpack(entries));
    // Uses lstat, so a link would show its own mode and not its target's. The mask 07777 keeps the
    // setuid, setgid and sticky bits, so a stray one would show in the first digit.
    auto mode = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", st.st_mode & 07777);
        return std::string(octal);
    };
    // final_dir is listed as well: it is the archive's home folder under its new name, so it
    // carries a mode taken from an entry.
    const std::pair<fs::path, const char*> expected[] = {
        {final_dir, "0755"},
        {final_dir / "bin", "0755"},
        {final_dir / "bin" / "java", "0755"},
        {final_dir / "bin" / "java2", "0755"},
        {final_dir / "lib", "0755"},
        {final_dir / "lib" / "libjvm.so", "0644"},
        {final_dir / "release", "0644"},
        {final_dir / "legal", "0755"},
        {final_dir / "legal" / "LICENSE", "0644"},
    };
    for (const auto& [path, want] : expected) EXPECT_EQ(mode(path), want) << path;
}

TEST_F(Unpack, ClearsLeftoversOfAnEarlierUnpack) {
    // Stands for an unpack that was interrupted, and stale below for a runtime already installed.
    // Unpacking into either without clearing it would mix old files with new ones.
    fs::create_directories(staging / "old");
    fs::create_directories(final_dir / "stale");
    ASSERT_TRUE(unpack(test::fake_runtime_entries()));
    EXPECT_FALSE(fs::exists(final_dir / "stale"));
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(Unpack, ABrokenArchiveIsAnIoError) {
    std::ofstream(archive) << "this is not gzip";
    auto result = unpack_runtime(archive, staging, final_dir);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "io");
    // An archive that cannot be opened gets the same code as one that cannot be decoded.
    auto missing = unpack_runtime(runtime / "missing.tar.gz", staging, final_dir);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "io");
}

}  // namespace
}  // namespace hml::install
