/*
 * Checks how a version's client jar and libraries become download items, then runs the stages
 * together. client_download_items puts the jar first and the allowed libraries after it;
 * library_download_item settles one library's address, path, size and digest, or yields nothing;
 * library_items gathers the results for a list. The last test passes the version from
 * ensure_version to client_download_items and its items to download_items, then repeats the chain
 * on the filled folder. The item tests compare paths under /g as plain values.
 */
#include <gtest/gtest.h>

#include "install/download/fixture.hpp"
#include "install/vanilla/client_downloads.hpp"
#include "install/vanilla/library_items.hpp"
#include "install/vanilla/paths.hpp"
#include "install/vanilla/version_stage.hpp"
#include "support/fake_game_hosts.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using hml::test::FakeGameHosts;

TEST(ClientDownloadItems, TheClientJarThenTheAllowedLibraries) {
    FakeGameHosts hosts;
    auto version = support::read_json_text<VersionJson>(hosts.version_text()).value();
    auto items = client_download_items("/g", "1.21.1", version, hosts.endpoints());
    ASSERT_TRUE(items) << core::error_text(items.error());
    ASSERT_EQ(items->size(), 3u);  // the macOS-only library is left out
    const auto& client = (*items)[0];
    EXPECT_EQ(client.url, hosts.server().url("/v1/objects/client.jar"));
    EXPECT_EQ(client.path, std::filesystem::path("/g/versions/1.21.1/1.21.1.jar"));
    EXPECT_EQ(client.size, hosts.client_jar.size());
    EXPECT_EQ(client.digest, Digest::sha1(hml::test::sha1_hex(hosts.client_jar)));
    EXPECT_EQ((*items)[1].path, std::filesystem::path("/g/libraries/net/example/core/1.0/core-1.0.jar"));
    // This library comes with a digest. The next one is built from a repository address and its
    // Maven name, so its item has neither size nor digest.
    ASSERT_TRUE((*items)[1].digest);
    // A repository address ending in "//" joins the Maven path with one "/".
    EXPECT_EQ((*items)[2],
              (DownloadItem{hosts.server().url("/maven/org/sample/extra/2.1/extra-2.1.jar"),
                            "/g/libraries/org/sample/extra/2.1/extra-2.1.jar", std::nullopt, std::nullopt}));
}

TEST(ClientDownloadItems, TheJarGoesWhereTheManifestIdSaysNotWhereTheFileSays) {
    VersionJson version;
    // This id would lead out of the versions folder. The path is built from the id passed as an
    // argument instead, giving /g/versions/1.21.1/1.21.1.jar.
    version.id = "../../elsewhere";
    version.downloads = Downloads{Artifact{std::nullopt, "http://h/c.jar", std::nullopt, std::nullopt}};
    auto items = client_download_items("/g", "1.21.1", version, {});
    ASSERT_TRUE(items);
    EXPECT_EQ(items->at(0).path, client_jar_path("/g", "1.21.1"));
    EXPECT_EQ(items->at(0).digest, std::nullopt);
    // Without a client download the whole call fails; it does not return a list that lacks the
    // jar.
    version.downloads = std::nullopt;
    EXPECT_EQ(client_download_items("/g", "1.21.1", version, {}).error(),
              core::error_new("bad_data", "version has no client download"));
}

TEST(LibraryDownloadItem, Table) {
    core::Endpoints endpoints;
    endpoints.library_repository = "https://repo.example//";
    const std::filesystem::path dir = "/g/libraries";
    // Each artifact made here has the same size and digest. A row that expects neither therefore
    // shows that the repository was used and not an artifact.
    auto artifact = [](std::optional<std::string> path, std::string url) {
        return LibraryDownloads{Artifact{std::move(path), std::move(url), "aa", 5}};
    };
    struct Case {
        const char* what;
        Library library;
        // Empty when the library is to be left out.
        std::optional<DownloadItem> item;
    };
    // An artifact settles the matter when there is one: without a path it takes the Maven path of
    // the name, but an empty address or a refused path drops the library and does not fall back to
    // the repository. With no artifact, the library's own address is used if it has one, otherwise
    // the default repository. A name that gives no acceptable Maven path, or rules that disallow,
    // also yield nothing.
    const Case cases[] = {
        {"artifact with path",
         {"a:b:1", artifact("x/y.jar", "https://h/y.jar"), {}, {}},
         DownloadItem{"https://h/y.jar", dir / "x" / "y.jar", 5, Digest::sha1("aa")}},
        {"artifact without path: Maven path",
         {"a.b:c:1", artifact(std::nullopt, "https://h/c.jar"), {}, {}},
         DownloadItem{"https://h/c.jar", dir / "a/b/c/1/c-1.jar", 5, Digest::sha1("aa")}},
        {"artifact without address", {"a:b:1", artifact("x/y.jar", ""), {}, {}}, std::nullopt},
        {"empty artifact path", {"a:b:1", artifact("", "https://h/y.jar"), {}, {}}, std::nullopt},
        {"refused artifact path", {"a:b:1", artifact("../y.jar", "https://h/y.jar"), {}, {}}, std::nullopt},
        {"default repository",
         {"a:b:1", std::nullopt, {}, {}},
         DownloadItem{"https://repo.example/a/b/1/b-1.jar", dir / "a/b/1/b-1.jar", std::nullopt, std::nullopt}},
        {"downloads without artifact",
         {"a:b:1", LibraryDownloads{}, {}, "https://own/"},
         DownloadItem{"https://own/a/b/1/b-1.jar", dir / "a/b/1/b-1.jar", std::nullopt, std::nullopt}},
        {"name without a version", {"a:b", std::nullopt, {}, {}}, std::nullopt},
        {"version with \"..\"", {"a:b:..", std::nullopt, {}, {}}, std::nullopt},
        {"disallowed", {"a:b:1", std::nullopt, {Rule{"disallow", std::nullopt, std::nullopt}}, {}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(library_download_item(c.library, dir, endpoints), c.item) << c.what;

    std::vector<Library> libraries;
    for (const auto& c : cases) libraries.push_back(c.library);
    // Four of the ten rows yield an item, and the other six are skipped without an error. Two of
    // the four share the path a/b/1/b-1.jar under different addresses, and both are kept.
    EXPECT_EQ(library_items(libraries, dir, endpoints).size(), 4u);
}

// The three stages against the fake hosts, then once more with everything in place.
TEST(VersionStages, ASecondRunSendsNoRequest) {
    hml::test::TempDir game;
    FakeGameHosts hosts;
    auto client = test::download_client();
    auto version = ensure_version(game.path(), "1.21.1", client, hosts.endpoints());
    ASSERT_TRUE(version) << core::error_text(version.error());
    auto items = client_download_items(game.path(), "1.21.1", *version, hosts.endpoints());
    ASSERT_TRUE(items);
    ASSERT_TRUE(download_items(*items, client, "libraries", {}, false));
    // The keys of hosts.libraries are paths below the libraries folder, so each file is looked up
    // where the stages should have put it.
    for (const auto& [path, bytes] : hosts.libraries) {
        EXPECT_EQ(hml::test::read_bytes(game.path() / "libraries" / path), bytes) << path;
    }
    EXPECT_EQ(hml::test::read_bytes(hosts.client_jar_file(game.path())), hosts.client_jar);

    // Taken after the first full run, so the equality below covers the manifest and the version
    // file as well as the jar and the libraries.
    auto before = hosts.request_count();
    version = ensure_version(game.path(), "1.21.1", client, hosts.endpoints());
    ASSERT_TRUE(version);
    ASSERT_TRUE(download_items(*client_download_items(game.path(), "1.21.1", *version, hosts.endpoints()), client,
                               "libraries", {}, false));
    EXPECT_EQ(hosts.request_count(), before);

    // The fixture's own layout is what the stages make.
    hml::test::TempDir laid;
    // Fills a second folder straight from the fixture, without the stages. If the two layouts
    // drifted apart, tests that start from install_into would no longer stand for a real install.
    hosts.install_into(laid.path());
    EXPECT_EQ(hml::test::read_bytes(hosts.version_file(laid.path())),
              hml::test::read_bytes(hosts.version_file(game.path())));
}

}  // namespace
}  // namespace hml::install
