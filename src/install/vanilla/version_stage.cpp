/*
 * Makes sure a version file is on disk and returns it parsed. A readable local copy ends the work
 * early; otherwise the manifest is fetched, the id looked up in it, the file downloaded against
 * the listed SHA-1, and the result read back from disk.
 */
#include "install/vanilla/version_stage.hpp"

#include <string>
#include <system_error>

#include "install/vanilla/paths.hpp"
#include "install/vanilla/version_file.hpp"
#include "install/vanilla/version_list.hpp"

namespace hml::install {

namespace {

core::Result<VersionList> fetch_version_list(const support::HttpClient& client, const core::Endpoints& endpoints) {
    using support::HttpError;
    auto reply = client.perform({.url = endpoints.version_manifest});
    if (!reply) return std::unexpected(core::error_from_http(reply.error()));
    // A reply with an error status still arrives as a reply, so anything outside 200 to 299 is
    // turned into an error here, before its body is parsed as a manifest.
    if (reply->status < 200 || reply->status > 299) {
        return std::unexpected(core::error_from_http(HttpError{HttpError::Kind::status, CURLE_OK, reply->status}));
    }
    auto list = support::read_json_text<VersionList>(reply->body);
    if (!list) return std::unexpected(core::error_from_http(HttpError{HttpError::Kind::decode}));
    return std::move(*list);
}

}  // namespace

core::Result<VersionJson> ensure_version(const std::filesystem::path& game_dir, std::string_view id,
                                         const support::HttpClient& client, const core::Endpoints& endpoints,
                                         const DownloadTuning& tuning) {
    auto file = version_dir(game_dir, id) / (std::string(id) + ".json");
    std::error_code ec;
    // The error_code form does not throw; if the check itself fails, the file counts as missing
    // and is fetched.
    if (std::filesystem::exists(file, ec)) {
        // One that does not read is fetched again by any run: Play must heal what a power cut left, not only Repair.
        if (auto present = load_version_json(game_dir, id)) return present;
    }
    auto list = fetch_version_list(client, endpoints);
    if (!list) return std::unexpected(std::move(list.error()));
    auto ref = find_version_ref(std::move(*list), id);
    if (!ref) {
        return std::unexpected(
            core::error_new_owned(core::errors::bad_manifest, "unknown Minecraft version " + std::string(id)));
    }
    // The manifest entry gives no size, so the SHA-1 is the only expectation passed along.
    DownloadItem item{std::move(ref->url), file, std::nullopt, Digest::sha1(std::move(ref->sha1))};
    // The progress callback does nothing, so this download reports no byte counts.
    if (auto fetched = download_file(
            client, item, [](std::uint64_t) {}, tuning);
        !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    // Reading back from disk uses the same path as the early return, so a fetched file that does
    // not parse fails with "bad_data" and is not fetched a second time in this call.
    return load_version_json(game_dir, id);
}

}  // namespace hml::install
