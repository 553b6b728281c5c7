// A self-update, and the start after one, on a real drive whose writes fail: the failure is said with its reason,
// nothing whose sync failed is used again, and after a remount the program at its name is whole, the new one or
// the old.
#include <gtest/gtest.h>

#include <set>

#include "support/durable.hpp"
#include "support/failing_drive.hpp"
#include "update/leftovers.hpp"
#include "update_fixture.hpp"

namespace hml::update {
namespace {

using namespace hml::update::test;
using hml::test::FailingDrive;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class FailedSync : public UpdateFixture {
  protected:
    // The program folder on the drive, its old program already on it.
    void set_up_on(const FailingDrive& drive) {
        app = drive.root() / "app";
        program = app / "hm-launcher";
        fs::create_directories(app);
        write_bytes(program, old_program);
        fs::permissions(program, static_cast<fs::perms>(0755));
        ASSERT_TRUE(support::sync_file(program));
        ASSERT_TRUE(support::sync_folder(app));
        host.program = program;
    }

    fs::path app, program;
};

TEST_F(FailedSync, AnUpdateWhoseSyncFailedFetchesAnewAndNeverInstallsWhatTheDriveLost) {
    struct Case {
        const char* label;
        bool waiting;  // a verified new file from an earlier attempt waits beside the program, not yet on the drive
        bool room;     // the drive takes writes again before the second attempt
    };
    const Case cases[] = {
        {"its download's sync fails, then the drive has room", false, true},
        {"its download's sync fails, twice", false, false},
        {"the waiting new file's sync fails, then the drive has room", true, true},
        {"the waiting new file's sync fails, twice", true, false},
    };
    const std::string new_program(1 << 18, 'P');
    for (const Case& c : cases) {
        auto drive = FailingDrive::mount();
        if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
        ASSERT_NO_FATAL_FAILURE(set_up_on(*drive));
        offer(newer_version, nlohmann::json::array({serve_file("hm", new_program)}));
        if (c.waiting) write_bytes(app / "hm-launcher.new", new_program);
        ASSERT_TRUE(drive->refuse_new_blocks()) << c.label;
        state->busy->store(false);

        auto first = apply();
        ASSERT_FALSE(first) << c.label;
        EXPECT_NE(first.error().message.find("No space left on device"), std::string::npos)
            << c.label << ": " << first.error().message;
        EXPECT_EQ(names_in(app), std::set<std::string>{"hm-launcher"}) << c.label;
        EXPECT_EQ(read_bytes(program), old_program) << c.label;

        if (c.room) drive->make_room();
        const std::size_t asked = file_requests().size();
        auto second = apply();
        EXPECT_EQ(file_requests().size(), asked + 1) << c.label;  // fetched anew
        EXPECT_EQ(second.has_value(), c.room) << c.label << ": " << (second ? "" : second.error().message);
        EXPECT_EQ(names_in(app), std::set<std::string>{"hm-launcher"}) << c.label;

        handed_lock.release();  // its descriptor would keep the drive busy
        ASSERT_TRUE(drive->remount()) << c.label;
        EXPECT_EQ(hml::test::described(read_bytes(program)), hml::test::described(c.room ? new_program : old_program))
            << c.label;
        EXPECT_EQ(names_in(app), std::set<std::string>{"hm-launcher"}) << c.label;
    }
}

// A start that finds the old program beside one whose bytes fail to reach the drive (as a swap that synced nothing
// leaves it): that one never counts as the program again, however later syncs answer, so the old one takes its name
// back.
TEST_F(FailedSync, AStartPutsTheOldProgramBackWhenTheOneAtItsNameFailsItsSync) {
    for (bool room : {true, false}) {
        auto drive = FailingDrive::mount();
        if (!drive) GTEST_SKIP() << "no failing drive here: " << drive.error();
        ASSERT_NO_FATAL_FAILURE(set_up_on(*drive));
        fs::rename(program, app / "hm-launcher.old");
        write_bytes(program, std::string(1 << 18, 'P'));
        ASSERT_TRUE(drive->refuse_new_blocks()) << room;

        clean_update_leftovers_at(program);
        if (room) drive->make_room();
        clean_update_leftovers_at(program);  // the next start

        ASSERT_TRUE(drive->remount()) << room;
        EXPECT_EQ(hml::test::described(read_bytes(program)), hml::test::described(old_program)) << room;
        EXPECT_EQ(names_in(app), std::set<std::string>{"hm-launcher"}) << room;
    }
}

}  // namespace
}  // namespace hml::update
