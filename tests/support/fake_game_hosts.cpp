/*
 * Builds a small game version in memory and answers HTTP requests for it from a table of path to
 * bytes. The constructor installs the lookup, fills the public documents and payloads, then calls
 * publish(), which works out digests and sizes and copies the results into the table. Requests are
 * answered from the table alone, so a changed document or payload goes unseen until publish() or
 * serve() puts it there. The mutex guards that table and not the public members. install_into()
 * bypasses the server and writes the current members straight to disk.
 */
#include "fake_game_hosts.hpp"

#include <algorithm>

#include "support/digest.hpp"
#include "temp_dir.hpp"

namespace hml::test {

using nlohmann::ordered_json;

namespace {

constexpr std::string_view manifest_path = "/mc/game/version_manifest_v2.json";

// Forty numbered lines, so that different names give different bytes and digests without any test
// files. "sound" gives "sound:0" to "sound:39", 350 bytes with the line ends.
std::string bytes_of(std::string_view what) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += std::string(what) + ":" + std::to_string(i) + "\n";
    return bytes;
}

}  // namespace

FakeGameHosts::FakeGameHosts(std::string version_id) : version_id_(std::move(version_id)) {
    // The handler keeps `this`, so the object must stay where it was built. It copies the body
    // under the lock, so a serve() or unserve() that comes later cannot change a reply already
    // being made.
    server_.fallback([this](const SeenRequest& request) {
        std::lock_guard lock(mutex_);
        auto it = files_.find(request.path);
        if (it == files_.end()) return Reply::text("not found", 404);
        Reply reply;
        reply.body = it->second;
        reply.honour_range = true;
        return reply;
    });

    // The id is part of the content, so hosts made for two versions serve client jars with
    // different digests.
    client_jar = bytes_of("client " + version_id_);
    libraries["net/example/core/1.0/core-1.0.jar"] = bytes_of("core library");
    libraries["org/sample/extra/2.1/extra-2.1.jar"] = bytes_of("extra library");
    std::string shared = bytes_of("shared picture");
    std::string sound = bytes_of("sound");
    // Objects are keyed by the SHA-1 of their own bytes. publish() and object_file() derive
    // addresses from that key and do not check it, so a test that wants a sound object must keep
    // key and bytes in step.
    objects[sha1_hex(shared)] = shared;
    objects[sha1_hex(sound)] = sound;

    const auto& core = libraries["net/example/core/1.0/core-1.0.jar"];
    // publish() rewrites the digests of the client jar and of each library whose artifact path is
    // a key of `libraries`; the mac-only one is no such key and keeps what stands here. The extra
    // library has no "downloads", so its path must come from its name: org.sample:extra:2.1 is
    // served as org/sample/extra/2.1/extra-2.1.jar under /maven/. The server jar has an address,
    // but publish() puts nothing there.
    version = {
        {"id", version_id_},
        {"type", "release"},
        {"mainClass", "net.example.client.Main"},
        {"arguments",
         {{"game", {"--version", "${version_name}", "--assetIndex", "${assets_index_name}"}},
          {"jvm",
           {ordered_json{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                         {"value", "-XstartOnFirstThread"}},
            "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}},
        {"libraries",
         {{{"name", "net.example:core:1.0"},
           {"downloads",
            {{"artifact",
              {{"path", "net/example/core/1.0/core-1.0.jar"},
               {"url", server_.url("/libraries/net/example/core/1.0/core-1.0.jar")},
               {"sha1", sha1_hex(core)},
               {"size", core.size()}}}}}},
          // From a repository of its own, whose address ends in "//"
          {{"name", "org.sample:extra:2.1"}, {"url", server_.url("/maven//")}},
          // For another system only: never fetched
          {{"name", "net.example:mac-only:1.0"},
           {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
           {"downloads",
            {{"artifact",
              {{"path", "net/example/mac-only/1.0/mac-only-1.0.jar"},
               {"url", server_.url("/libraries/net/example/mac-only/1.0/mac-only-1.0.jar")},
               {"sha1", std::string(40, '0')},
               {"size", 1}}}}}}}},
        {"downloads",
         {{"client",
           {{"url", server_.url("/v1/objects/client.jar")},
            {"sha1", sha1_hex(client_jar)},
            {"size", client_jar.size()}}},
          {"server", {{"url", server_.url("/v1/objects/server.jar")}}}}},
        {"assetIndex", {{"id", std::string(asset_index_id)}, {"url", server_.url("/v1/indexes/17.json")}}},
    };
    // Three names for two objects: both icons share one hash, so a complete download needs that
    // object only once.
    asset_index = {{"objects",
                    {{"icons/a.png", {{"hash", sha1_hex(shared)}, {"size", shared.size()}}},
                     {"icons/b.png", {{"hash", sha1_hex(shared)}, {"size", shared.size()}}},
                     {"sounds/c.ogg", {{"hash", sha1_hex(sound)}, {"size", sound.size()}}}}}};
    // The entry for this version has just its id until publish() adds the address and digest. The
    // older entry keeps an address that publish() does not serve.
    manifest = {{"latest", {{"release", version_id_}}},
                {"versions",
                 {{{"id", "0.9-old"}, {"url", server_.url("/v1/packages/old.json")}, {"sha1", std::string(40, '1')}},
                  {{"id", version_id_}}}}};
    // Comes last, as it reads all the documents and payloads set above.
    publish();
}

// The loader repository is the server's root, so its paths start directly at "/releases/...". The
// library address ends in a slash and the asset address does not.
core::Endpoints FakeGameHosts::endpoints() const {
    core::Endpoints endpoints;
    endpoints.runtime_api = server_.url("/runtime");
    endpoints.version_manifest = server_.url(manifest_path);
    endpoints.asset_store = server_.url("/assets");
    endpoints.library_repository = server_.url("/libraries/");
    endpoints.neoforge_repository = server_.url();
    endpoints.google_auth = server_.url("/google/auth");
    endpoints.google_token = server_.url("/google/token");
    return endpoints;
}

// The digest, the served body and the installed file all come from this one text, so a change of
// indentation here cannot make them disagree.
std::string FakeGameHosts::asset_index_text() const { return asset_index.dump(1); }

std::string FakeGameHosts::version_text() const { return version.dump(1); }

// Works from the inside out, because each digest covers the finished text of the next document:
// jars and index go into the version file, and the version file into the manifest. Dumping one
// before its digests are set would publish a mismatch. Nothing is erased, so addresses from an
// earlier call go on answering until unserve().
void FakeGameHosts::publish() {
    if (version.contains("downloads") && version["downloads"].contains("client")) {
        version["downloads"]["client"]["sha1"] = sha1_hex(client_jar);
        version["downloads"]["client"]["size"] = client_jar.size();
    }
    for (auto& library : version["libraries"]) {
        // A library without an artifact, or whose path is not in `libraries`, keeps the digest and
        // size the test gave it.
        if (!library.contains("downloads") || !library["downloads"].contains("artifact")) continue;
        auto& artifact = library["downloads"]["artifact"];
        auto served = libraries.find(artifact.value("path", ""));
        if (served == libraries.end()) continue;
        artifact["sha1"] = sha1_hex(served->second);
        artifact["size"] = served->second.size();
    }
    if (version.contains("assetIndex") && version["assetIndex"].is_object()) {
        auto index = asset_index_text();
        version["assetIndex"]["sha1"] = sha1_hex(index);
        version["assetIndex"]["size"] = index.size();
        serve("/v1/indexes/" + std::string(asset_index_id) + ".json", index);
    }
    auto text = version_text();
    // The address holds the digest of the text, as in "/v1/packages/<sha1>/1.21.1.json", so a
    // changed version file gets a new address and the manifest must be updated with it.
    auto version_path = "/v1/packages/" + sha1_hex(text) + "/" + version_id_ + ".json";
    for (auto& entry : manifest["versions"]) {
        if (entry.value("id", "") == version_id_) {
            entry["url"] = server_.url(version_path);
            entry["sha1"] = sha1_hex(text);
        }
    }
    serve(version_path, text);
    serve(std::string(manifest_path), manifest.dump());
    serve("/v1/objects/client.jar", client_jar);
    // Only these two libraries are served here. One that a test adds gets its digest above but
    // needs its own serve() call.
    serve("/libraries/net/example/core/1.0/core-1.0.jar", libraries["net/example/core/1.0/core-1.0.jar"]);
    serve("/maven/org/sample/extra/2.1/extra-2.1.jar", libraries["org/sample/extra/2.1/extra-2.1.jar"]);
    // A hash starting "ab" is served at "/assets/ab/ab...", the same split that object_file() uses
    // on disk.
    for (const auto& [hash, bytes] : objects) serve("/assets/" + hash.substr(0, 2) + "/" + hash, bytes);
}

// Locks for one path at a time, so a request that arrives during publish() may find some documents
// new and others still old.
void FakeGameHosts::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(body);
}

void FakeGameHosts::unserve(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

// Compares whole paths; a prefix such as "/assets" does not count the objects below it.
std::size_t FakeGameHosts::count(std::string_view path) const {
    auto seen = server_.requests();
    return static_cast<std::size_t>(std::ranges::count(seen, path, &SeenRequest::path));
}

std::size_t FakeGameHosts::request_count() const { return server_.requests().size(); }

std::vector<std::string> FakeGameHosts::paths_requested() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.requests()) paths.push_back(request.path);
    return paths;
}

std::filesystem::path FakeGameHosts::version_file(const std::filesystem::path& game_dir) const {
    return game_dir / "versions" / version_id_ / (version_id_ + ".json");
}

std::filesystem::path FakeGameHosts::client_jar_file(const std::filesystem::path& game_dir) const {
    return game_dir / "versions" / version_id_ / (version_id_ + ".jar");
}

std::filesystem::path FakeGameHosts::asset_index_file(const std::filesystem::path& game_dir) const {
    return game_dir / "assets" / "indexes" / (std::string(asset_index_id) + ".json");
}

std::filesystem::path FakeGameHosts::object_file(const std::filesystem::path& game_dir, std::string_view hash) {
    return game_dir / "assets" / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

// Writes the members as they are now and does not call publish(). After changing a jar or the
// index, publish first, or the installed version file names the old digests. The manifest is not
// written.
void FakeGameHosts::install_into(const std::filesystem::path& game_dir) const {
    write_bytes(version_file(game_dir), version_text());
    write_bytes(client_jar_file(game_dir), client_jar);
    for (const auto& [path, bytes] : libraries) write_bytes(game_dir / "libraries" / path, bytes);
    write_bytes(asset_index_file(game_dir), asset_index_text());
    for (const auto& [hash, bytes] : objects) write_bytes(object_file(game_dir, hash), bytes);
}

}  // namespace hml::test
