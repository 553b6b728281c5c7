/*
 * Checks the command line that build_launch_command makes from a vanilla version, a loader version
 * that inherits from it, an identity and launch options. Each test makes its own Fixture, which
 * parses the two JSON texts and writes small library files into a temporary folder; it then
 * changes fields or files if it needs to, calls build(), and inspects the command or the error.
 * The changes must come before build(), which hands over the fields as they are at that moment.
 */
#include "install/launch/command.hpp"

#include <gtest/gtest.h>

#include "support/json_record.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

// The vanilla version: a shared library, a macOS-only one, one found by its Maven name, ruled arguments.
constexpr std::string_view vanilla_json = R"({
  "id": "1.21.1", "mainClass": "net.minecraft.client.main.Main",
  "assetIndex": {"id": "17", "url": "http://x/17.json", "sha1": "00"},
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
             "--assetIndex", "${assets_index_name}", "--gameDir", "${game_directory}",
             {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
             "${auth_player_name}${unknown}"],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            {"rules": [{"action": "allow", "os": {"name": "linux"}}], "value": ["-Dos=linux", "-Dx=1"]},
            "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
  },
  "libraries": [
    {"name": "org.shared:lib:1.0", "downloads": {"artifact": {"path": "org/shared/lib/1.0/lib-1.0.jar"}}},
    {"name": "org.mac:only:1.0", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
    {"name": "com.plain:thing:2.0"}
  ]
})";

// Shares org.shared:lib with the vanilla text but at 1.2 instead of 1.0, so the merge has a
// duplicate to settle. net.loader:core:5 gives no path, so its file must be found from the name,
// as net/loader/core/5/core-5.jar.
constexpr std::string_view loader_version_json = R"({
  "id": "neoforge-21.1.5", "inheritsFrom": "1.21.1", "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher",
  "arguments": {"game": ["--launchTarget", "forgeclient"], "jvm": ["-DlibraryDirectory=${library_directory}",
                "-Dversion=${version_name}", "-Dsep=${classpath_separator}"]},
  "libraries": [
    {"name": "org.shared:lib:1.2", "downloads": {"artifact": {"path": "org/shared/lib/1.2/lib-1.2.jar"}}},
    {"name": "net.loader:core:5"}
  ]
})";

// EXPECT is used because ASSERT can't return from a function that gives back a value. Unreadable
// text marks the test as failed, and the test goes on with an empty VersionJson.
VersionJson read_version(std::string_view text) {
    auto read = support::read_json_text<VersionJson>(text);
    EXPECT_TRUE(read.has_value());
    return read ? *read : VersionJson{};
}

// Members are initialised in the order they are declared: game needs dir, and libs, jar and
// options need game. Moving one above what it reads would use a path that isn't built yet.
struct Fixture {
    test::TempDir dir;
    std::filesystem::path game;
    std::filesystem::path libs = game / "libraries";
    VersionJson vanilla = read_version(vanilla_json);
    VersionJson loader = read_version(loader_version_json);
    std::filesystem::path jar = game / "versions" / "neoforge-21.1.5" / "neoforge-21.1.5.jar";
    LaunchIdentity identity{"Alex", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "secret-token", "t", "https://b.test"};
    LaunchOptions options{"", game / "instances" / "p", 4096};

    explicit Fixture(const std::filesystem::path& game_in_dir = "game") : game(dir.path() / game_in_dir) {
        // Both versions of the shared library are on disk, so a class path with only 1.2 shows a
        // choice between them and not a missing file. The client jar isn't written here, and the
        // command is still built without it.
        for (auto rel : {"org/shared/lib/1.2/lib-1.2.jar", "org/shared/lib/1.0/lib-1.0.jar",
                         "com/plain/thing/2.0/thing-2.0.jar", "net/loader/core/5/core-5.jar"}) {
            test::write_bytes(libs / rel, "jar");
        }
    }
    core::Result<LaunchCommand> build() {
        return build_launch_command("/rt/bin/java", game, vanilla, loader, jar, identity, options);
    }
};

TEST(BuildLaunchCommand, GoldenCommandLine) {
    Fixture f;
    auto command = f.build();
    ASSERT_TRUE(command) << command.error().code << " " << command.error().message;
    std::string g = f.game.string();
    // Loader libraries come first, then the vanilla ones the loader doesn't replace, then the
    // version's jar. Shared lib 1.0 drops out because 1.2 has the same group and artifact.
    std::string cp = g + "/libraries/org/shared/lib/1.2/lib-1.2.jar:" + g +
                     "/libraries/net/loader/core/5/core-5.jar:" + g +
                     "/libraries/com/plain/thing/2.0/thing-2.0.jar:" + f.jar.string();
    // The order is memory and collector flags, vanilla then loader JVM arguments, main class,
    // vanilla then loader game arguments. The rules drop --demo and -XstartOnFirstThread, the UUID
    // loses its dashes, and a placeholder without a value stays as written, giving Alex${unknown}.
    std::vector<std::string> expected = {"-Xmx4096M",
                                         "-Xms1024M",
                                         "-XX:+UseG1GC",
                                         "-XX:MaxGCPauseMillis=50",
                                         "-XX:G1HeapRegionSize=8M",
                                         "-XX:+UnlockExperimentalVMOptions",
                                         "-XX:G1NewSizePercent=20",
                                         "-XX:G1ReservePercent=20",
                                         "-XX:+ExplicitGCInvokesConcurrent",
                                         "-XX:+PerfDisableSharedMem",
                                         "-Dos=linux",
                                         "-Dx=1",
                                         "-Djava.library.path=" + g + "/versions/neoforge-21.1.5/natives",
                                         "-cp",
                                         cp,
                                         "-DlibraryDirectory=" + g + "/libraries",
                                         "-Dversion=neoforge-21.1.5",
                                         "-Dsep=:",
                                         "cpw.mods.bootstraplauncher.BootstrapLauncher",
                                         "--username",
                                         "Alex",
                                         "--uuid",
                                         "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                                         "--accessToken",
                                         "0",
                                         "--assetIndex",
                                         "17",
                                         "--gameDir",
                                         g + "/instances/p",
                                         "Alex${unknown}",
                                         "--launchTarget",
                                         "forgeclient"};
    EXPECT_EQ(command->args, expected);
    EXPECT_EQ(command->java, "/rt/bin/java");
    EXPECT_EQ(command->working_dir, f.game / "instances" / "p");
    // The fixture never makes this folder, so building the command must have created it.
    EXPECT_TRUE(std::filesystem::is_directory(f.game / "versions" / "neoforge-21.1.5" / "natives"));
    // The real token must not appear in any argument; --accessToken carries a plain 0 in its
    // place.
    for (const auto& arg : command->args) EXPECT_EQ(arg.find("secret-token"), std::string::npos);
}

TEST(BuildLaunchCommand, PathListsOfAGameFolderWithAColonAreTakenFromTheWorkingFolder) {
    Fixture f("Game: Java Edition/game");
    // The relative entries are checked through this folder, and a path such as p/../../libraries
    // only resolves on Linux when p exists.
    std::filesystem::create_directories(f.options.instance_dir);
    // The jar is one of the four class path entries checked for existence below, so this test has
    // to write it.
    test::write_bytes(f.jar, "jar");
    auto command = f.build();
    ASSERT_TRUE(command) << command.error().code << " " << command.error().message;
    const auto& args = command->args;
    // Gives the argument that follows a flag, or an empty string when the flag is absent or comes
    // last.
    auto after = [&](std::string_view flag) {
        auto at = std::ranges::find(args, flag);
        return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
    };
    // Java splits these at ':', so they name the same files from the game's working folder instead.
    std::vector<std::string> entries;
    // Kept in a named string because the view in the loop points into it; a view of the temporary
    // would dangle.
    const std::string class_path = after("-cp");
    for (std::string_view cp = class_path; !cp.empty();) {
        // Without another colon, find gives npos, which min turns into the rest of the text. The
        // same guard on remove_prefix stops it from going past the end: for "a:b" it removes 2
        // characters, then 1.
        std::size_t end = std::min(cp.find(':'), cp.size());
        entries.emplace_back(cp.substr(0, end));
        cp.remove_prefix(std::min(end + 1, cp.size()));
    }
    // Three libraries and the jar. A colon left in from the folder name would split entries and
    // raise the count.
    ASSERT_EQ(entries.size(), 4u) << class_path;
    EXPECT_EQ(entries.front(), "../../libraries/org/shared/lib/1.2/lib-1.2.jar");
    for (const auto& entry : entries) EXPECT_TRUE(std::filesystem::exists(f.options.instance_dir / entry)) << entry;
    EXPECT_NE(std::ranges::find(args, "-Djava.library.path=../../versions/neoforge-21.1.5/natives"), args.end());
    EXPECT_NE(std::ranges::find(args, "-DlibraryDirectory=../../libraries"), args.end());
    EXPECT_EQ(after("--gameDir"), f.options.instance_dir.string());  // one path, not a list: kept whole
}

// The value must be exactly what offline_uuid gives for the player's name, with no further change.
TEST(BuildLaunchCommand, NoUuidGivesTheOfflineOne) {
    Fixture f;
    f.identity.uuid.reset();
    auto command = f.build();
    ASSERT_TRUE(command);
    auto at = std::ranges::find(command->args, "--uuid");
    ASSERT_NE(at, command->args.end());
    EXPECT_EQ(*(at + 1), offline_uuid("Alex"));
}

// Each case changes a new Fixture, since some remove files that the next case needs. The whole
// error is compared, so the message must name the library at fault where there is one.
TEST(BuildLaunchCommand, Failures) {
    struct Case {
        std::string name;
        std::function<void(Fixture&)> change;
        core::Error error;
    } cases[] = {
        {"missing library",
         [](Fixture& f) { std::filesystem::remove(f.libs / "com/plain/thing/2.0/thing-2.0.jar"); },
         {"install_incomplete", "com.plain:thing:2.0", false}},
        {"folder in place of a library",
         [](Fixture& f) {
             // The file has to go first, because a directory can't be created where a regular file
             // stands. The path then exists but must still count as missing.
             std::filesystem::remove(f.libs / "net/loader/core/5/core-5.jar");
             std::filesystem::create_directories(f.libs / "net/loader/core/5/core-5.jar");
         },
         {"install_incomplete", "net.loader:core:5", false}},
        {"name without a path",
         [](Fixture& f) {
             // A name without colons has no group, artifact and version to build a path from, and
             // no download entry supplies one.
             f.loader.libraries.push_back(Library{"nopath", {}, {}, {}});
         },
         {"bad_data", "nopath", false}},
        {"path leaving the folder",
         [](Fixture& f) {
             // The name is well formed, so the refusal comes from the artifact path, which climbs
             // out of the libraries folder.
             f.loader.libraries.push_back(
                 Library{"a:b:1", LibraryDownloads{Artifact{"../../etc/passwd", "", {}, {}}}, {}, {}});
         },
         {"bad_data", "a:b:1", false}},
        {"no main class",
         [](Fixture& f) {
             // Both are cleared so that neither version can supply a main class.
             f.loader.main_class.reset();
             f.vanilla.main_class.reset();
         },
         {"bad_data", "no main class", false}},
        {"loader id leaving versions",
         [](Fixture& f) { f.loader.id = "../x"; },
         {"bad_data", "invalid version id", false}},
    };
    for (auto& c : cases) {
        Fixture f;
        c.change(f);
        auto command = f.build();
        ASSERT_FALSE(command) << c.name;
        EXPECT_EQ(command.error(), c.error) << c.name;
    }
}

// If the rules were applied after the file check, the build would fail here with
// install_incomplete, as it does for other missing libraries.
TEST(BuildLaunchCommand, RuledOutLibraryIsNeverLookedFor) {
    Fixture f;  // the macOS-only library has no file at all
    auto command = f.build();
    ASSERT_TRUE(command);
    for (const auto& arg : command->args) EXPECT_EQ(arg.find("only"), std::string::npos);
}

// A main class that is present but empty is not the same as an absent one: it is passed on as an
// empty argument, and vanilla's is not used instead. The player's own JVM arguments start at index
// 2, right after the two memory flags, where the collector flags otherwise begin.
TEST(BuildLaunchCommand, EmptyLoaderMainClassStillWins) {
    Fixture f;
    f.loader.main_class = "";
    f.options.jvm_args = "-XX:+UseZGC";
    auto command = f.build();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->args[2], "-XX:+UseZGC");
    EXPECT_NE(std::ranges::find(command->args, ""), command->args.end());
}

}  // namespace
}  // namespace hml::install
