// Start-up before the shell runs: the renderer switch and the context thread.
#include "core/startup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace hml::core {
namespace {

constexpr const char* var = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Keeps unset apart from set but empty, which the cases below treat differently. The value is
// copied because a later setenv may invalidate the pointer from getenv.
std::optional<std::string> env() {
    const char* v = getenv(var);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(RendererSwitch, FollowsTheDriverPathAndKeepsAnyValueAlreadySet) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "module");
    test::write_bytes(dir / "file", "x");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    std::filesystem::create_symlink(dir / "module", dir / "link");

    // The switch becomes "1" only if the path exists and the variable is unset. Links are
    // followed, so "dangling" counts as missing and "link" as present. An empty value already
    // counts as set and stays.
    struct Case {
        std::string path;
        std::optional<std::string> before;
        std::optional<std::string> after;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"dangling", std::nullopt, std::nullopt},
        {"module", std::nullopt, "1"},
        {"file", std::nullopt, "1"},
        {"link", std::nullopt, "1"},
        {"module", "", ""},
        {"module", "0", "0"},
        {"missing", "0", "0"},
    };
    // The environment belongs to the whole process, so the value found here is put back at the end
    // for later tests.
    const std::optional<std::string> saved = env();
    for (const auto& c : cases) {
        if (c.before) {
            setenv(var, c.before->c_str(), 1);
        } else {
            // Needed because the case before may have left the variable set.
            unsetenv(var);
        }
        apply_renderer_switch((dir / c.path).c_str());
        EXPECT_EQ(env(), c.after) << c.path << " with " << c.before.value_or("(unset)");
    }
    if (saved) {
        setenv(var, saved->c_str(), 1);
    } else {
        unsetenv(var);
    }
}

TEST(ContextThread, BuildsTheContextFromTheGivenTable) {
    static const shell::EmbeddedFile none[] = {{"/index.html", {}, 0}};
    const shell::Assets assets{none, {}};
    auto context = build_context_on_thread(assets);
    ASSERT_TRUE(context) << context.error();
    // The context points at the caller's table and holds no copy, so the table must outlive it.
    EXPECT_EQ(context->assets, &assets);
    EXPECT_EQ(context->window.title, "Hollowmere");
}

}  // namespace
}  // namespace hml::core
