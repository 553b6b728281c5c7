// A power cut at any instant of a self-update, or of the start that removes what it left, on a drive that keeps only
// what was synced: the program's name never holds bytes the cut could lose, and it always holds a whole program, or
// at the start the old one is still beside it.
#include "support/power_cut.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/drive_answers.hpp"
#include "update/leftovers.hpp"
#include "update_fixture.hpp"

namespace hml::update {
namespace {

using namespace hml::update::test;
using hml::test::CutImage;
using hml::test::file_id;

// What is wrong with each image, once per kind and step: "after 4 steps (rename ...): ...". `old_may_stand_in`: the
// old program beside the name will do, as it must where the program's whole file was not yet synced when it came.
std::set<std::string> faults(const std::vector<CutImage>& images, const std::vector<std::string>& never_unsynced,
                             bool old_may_stand_in) {
    std::set<std::string> found;
    for (const CutImage& image : images) {
        const std::string when = "after " + std::to_string(image.steps_done) + " steps (" + image.last_step + "): ";
        for (const std::string& name : never_unsynced) {
            if (image.holds(name) && !image.whole(name)) found.insert(when + name + " names bytes the cut lost");
        }
        if (!image.whole("hm-launcher") && !(old_may_stand_in && image.whole("hm-launcher.old"))) {
            found.insert(when + "no whole program at hm-launcher" + (old_may_stand_in ? " or beside it" : ""));
        }
    }
    return found;
}

class PowerCut : public UpdateFixture {};

// The steps at which the journal last renamed onto `name` and synced `file`, last synced `folder` before it removed
// `name`.old, and removed it.
struct Landmarks {
    std::ptrdiff_t onto_name = -1, file_synced = -1, folder_synced = -1, old_removed = -1;
};
Landmarks landmarks(const std::vector<hml::test::SyncStep>& steps, const fs::path& folder, const std::string& name,
                    hml::test::FileId file) {
    using Kind = hml::test::SyncStep::Kind;
    Landmarks at;
    for (std::ptrdiff_t i = 0; i < std::ssize(steps); ++i) {
        const hml::test::SyncStep& step = steps[i];
        bool sync = step.kind == Kind::data_sync || step.kind == Kind::full_sync;
        if (step.kind == Kind::rename && step.to.filename() == name) at.onto_name = i;
        if (sync && step.file == file) at.file_synced = i;
        if (sync && step.file == file_id(folder) && at.old_removed < 0) at.folder_synced = i;
        if (step.kind == Kind::remove && step.path.filename() == name + ".old") at.old_removed = i;
    }
    return at;
}

TEST_F(PowerCut, NoInstantOfAnUpdateLeavesANameOnLostBytesOrNoProgramAtAll) {
    for (bool links : {true, false}) {
        state->busy->store(false);  // as at a new start: the last run handed over
        handed_lock.release();
        fs::remove_all(folder);
        fs::create_directories(folder);
        write_bytes(exe, old_program);
        fs::permissions(exe, static_cast<fs::perms>(0755));
        write_bytes(folder / "b.so", "old b");
        offer("0.2.4", {serve_file("hm", "#!/bin/sh\necho new program\n"), serve_file("b.so", "new b")});
        const hml::test::FolderNames before = hml::test::folder_names(folder);
        const std::set<hml::test::FileId> lasting{file_id(exe), file_id(folder / "b.so")};  // long on the drive
        std::vector<hml::test::SyncStep> steps;
        {
            std::optional<hml::test::DriveAnswers> no_links;
            if (!links) no_links.emplace(hml::test::DriveRefusals{.hard_link = EPERM});  // as exFAT answers
            hml::test::SyncJournal journal;
            auto applied = apply();
            ASSERT_TRUE(applied) << links << " " << applied.error().code << " " << applied.error().message;
            steps = journal.steps();
        }
        EXPECT_FALSE(fs::exists(folder / "hm-launcher.old")) << links;  // the way back did go in the end
        EXPECT_EQ(read_bytes(folder / "b.so"), "new b") << links;
        // Without links the old program is moved aside, and until the new one is in, it is the one to fall back on.
        auto images = hml::test::cut_images(folder, before, lasting, steps);
        EXPECT_EQ(faults(images, {"hm-launcher", "b.so"}, !links), std::set<std::string>()) << links;
        // Either way it goes only after the new program and then the folder were synced.
        Landmarks at = landmarks(steps, folder, "hm-launcher", file_id(exe));
        EXPECT_GE(at.file_synced, 0) << links;
        EXPECT_GT(at.folder_synced, std::max(at.onto_name, at.file_synced)) << links;
        EXPECT_GT(at.old_removed, at.folder_synced) << links;
    }
}

TEST_F(PowerCut, TheStartRemovesTheOldProgramOnlyOnceTheOneAtItsNameWouldSurvive) {
    // As a swap that synced nothing leaves it: the new program has its name, its bytes maybe not yet on the drive.
    write_bytes(folder / "hm-launcher.old", old_program);
    write_bytes(exe, "#!/bin/sh\necho new program\n");
    const hml::test::FolderNames before = hml::test::folder_names(folder);
    const std::set<hml::test::FileId> lasting{file_id(folder / "hm-launcher.old")};
    std::vector<hml::test::SyncStep> steps;
    {
        hml::test::SyncJournal journal;
        clean_update_leftovers_at(exe);
        steps = journal.steps();
    }
    EXPECT_FALSE(fs::exists(folder / "hm-launcher.old"));
    auto images = hml::test::cut_images(folder, before, lasting, steps);
    EXPECT_EQ(faults(images, {}, true), std::set<std::string>());
}

}  // namespace
}  // namespace hml::update
