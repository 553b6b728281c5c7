// The setup hook's outcomes and exit codes of the shell's run.
#include <gtest/gtest.h>

#include <thread>

#include "core/app_config.hpp"
#include "shell/shell.hpp"

namespace hml::generated {
const hml::shell::Assets& test_page_assets();
}

namespace hml::shell {
namespace {

TEST(SetupHook, FailureIsReportedOnStandardErrorWithStatus101) {
    Builder builder;
    bool called = false;
    builder.setup([&](AppHandle&) -> std::expected<void, std::string> {
        called = true;
        return std::unexpected("io: no data directory");
    });
    testing::internal::CaptureStderr();
    auto code = builder.run_returning(core::build_context(generated::test_page_assets()));
    const std::string err = testing::internal::GetCapturedStderr();
    // A failing hook still gives a run with a value: the failure shows in the exit code 101, not
    // in code.error().
    ASSERT_TRUE(code) << code.error();
    EXPECT_TRUE(called);
    EXPECT_EQ(*code, 101);
    // Searching for the text allows other output on standard error around it, and the closing
    // newline checks that the hook's message ends the line.
    EXPECT_NE(err.find("Failed to setup app: error encountered during setup hook: io: no data directory\n"),
              std::string::npos)
        << err;
}

TEST(SetupHook, RunsOnTheMainThreadWithManagedStateAndExitCodeFromAWorker) {
    const auto main_thread = std::this_thread::get_id();
    Builder builder;
    bool on_main = false;
    builder.setup([&](AppHandle& app) -> std::expected<void, std::string> {
        on_main = std::this_thread::get_id() == main_thread;
        // The state is stored before the worker is spawned, so the worker cannot look for it too
        // early.
        app.manage(std::make_shared<int>(42));
        EXPECT_EQ(app.context().package.name, "Hollowmere Launcher");
        // The handle is captured by value because the worker may still run after the hook has
        // returned and its reference parameter is gone.
        app.spawn([app] {
            auto value = app.state<int>();
            // The status carries the worker's finding out of the run: 7 when it read 42, 1 when
            // the state was absent or different.
            app.exit(value && *value == 42 ? 7 : 1);
        });
        return {};
    });
    auto code = builder.run_returning(core::build_context(generated::test_page_assets()));
    ASSERT_TRUE(code) << code.error();
    EXPECT_TRUE(on_main);
    EXPECT_EQ(*code, 7);
}

}  // namespace
}  // namespace hml::shell
