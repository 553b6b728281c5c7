// A real restart: a tiny program swaps in its new copy, restarts into it with HML_UPDATED, and the new copy's
// start removes the old file; it keeps none of the old one's descriptors.
#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace hml::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Restart, TheNewProgramStartsWithTheSameArgumentsAndTheMarkerAndRemovesTheOldOne) {
    test::TempDir dir;
    const fs::path prog = dir / "prog";
    fs::copy_file(HML_RESTART_PROBE, prog);
    const std::string bytes = test::read_bytes(prog);
    test::write_bytes(dir / "prog.new", bytes + "NEW!");  // the same program, told apart by its length
    fs::permissions(dir / "prog.new", static_cast<fs::perms>(0600));
    const fs::path report = dir / "report";

    test::ChildOptions options;
    options.argv = {prog.string(), report.string(), "two words", ""};
    options.env["HML_UPDATED"] = std::nullopt;
    auto child = test::ChildProcess::start(options);
    ASSERT_TRUE(child) << child.error();
    auto status = child->wait_for(10s);
    ASSERT_EQ(status, 0) << child->stderr_text();
    EXPECT_EQ(child->stdout_text(), "own HML_UPDATED unset\n");  // only the new process carries it

    ASSERT_TRUE(test::wait_until([&] { return fs::exists(report); }, 10s, 20ms));
    EXPECT_EQ(test::read_bytes(report), "arg " + prog.string() + "\narg " + report.string() +
                                            "\narg two words\narg \nHML_UPDATED=0.2.4\nsize " +
                                            std::to_string(bytes.size() + 4) + "\nold removed\nfd 9 closed\n");
    EXPECT_FALSE(fs::exists(dir / "prog.old"));
    EXPECT_FALSE(fs::exists(dir / "prog.new"));
}

}  // namespace
}  // namespace hml::update
