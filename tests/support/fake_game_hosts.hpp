// A tiny published game version on one loopback server: the version manifest, the version file, the client
// jar, libraries, the asset index and its objects. Tests change the public documents and call publish(); the
// digests and sizes that name one file in another follow.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/endpoints.hpp"
#include "digest_hex.hpp"
#include "http_server.hpp"

namespace hml::test {

class FakeGameHosts {
  public:
    explicit FakeGameHosts(std::string version_id = "1.21.1");
    FakeGameHosts(const FakeGameHosts&) = delete;
    FakeGameHosts& operator=(const FakeGameHosts&) = delete;

    // Every outside host of the launcher on this server: the version data hosts are served here, the others
    // (runtime API under "/runtime", the loader repository, Google under "/google") answer 404 until a test
    // routes them.
    core::Endpoints endpoints() const;
    HttpServer& server() { return server_; }
    const std::string& version_id() const { return version_id_; }

    // The documents as published. The manifest's entry for the version and the version's assetIndex are
    // rewritten by publish() to match the served version file and index.
    nlohmann::ordered_json manifest;
    nlohmann::ordered_json version;
    nlohmann::ordered_json asset_index;
    std::string client_jar;
    std::map<std::string, std::string> libraries;  // path relative to the library directory -> bytes
    std::map<std::string, std::string> objects;    // asset hash -> bytes

    void publish();

    // Serves `body` at `path`, or stops serving it.
    void serve(const std::string& path, std::string body);
    void unserve(const std::string& path);

    // Bytes served for the version file and the index.
    std::string version_text() const;
    std::string asset_index_text() const;
    static constexpr std::string_view asset_index_id = "17";

    std::size_t count(std::string_view path) const;  // requests seen for this path
    std::size_t request_count() const;               // all requests seen
    std::vector<std::string> paths_requested() const;

    // Where the launcher keeps the files of this version under a game directory.
    std::filesystem::path version_file(const std::filesystem::path& game_dir) const;
    std::filesystem::path client_jar_file(const std::filesystem::path& game_dir) const;
    std::filesystem::path asset_index_file(const std::filesystem::path& game_dir) const;
    static std::filesystem::path object_file(const std::filesystem::path& game_dir, std::string_view hash);

    // Lays the whole published version out under `game_dir` as a finished install leaves it.
    void install_into(const std::filesystem::path& game_dir) const;

  private:
    std::string version_id_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    // Last, so it goes first: its workers read the table above until they have stopped.
    HttpServer server_;
};

}  // namespace hml::test
