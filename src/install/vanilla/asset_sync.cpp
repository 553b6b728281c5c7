/*
 * Brings the asset store up to date in two steps: first the index file named by the version, then
 * the objects that index lists. The index is read from disk after any download, its hashes are
 * checked as a whole, and it is turned into one download item per distinct hash. Errors from the
 * version data, the index or the downloads go back to the caller.
 */
#include "install/vanilla/asset_sync.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "install/download/check.hpp"
#include "install/vanilla/asset_index.hpp"
#include "install/vanilla/paths.hpp"
#include "support/ascii_case.hpp"
#include "support/read_file.hpp"

namespace hml::install {

namespace {

// The hash becomes part of an address and a file path, so anything but 40 hex digits is turned
// away, which also rules out slashes and dots.
bool is_object_hash(std::string_view hash) {
    return hash.size() == 40 && std::ranges::all_of(hash, support::ascii_is_hex_digit);
}

core::Result<AssetIndex> read_asset_index(const std::filesystem::path& file) {
    auto text = support::read_whole_file(file);
    if (!text) return std::unexpected(std::move(text.error()));
    auto index = support::read_json_text<AssetIndex>(*text);
    if (!index) return std::unexpected(core::error_from_json(index.error()));
    return std::move(*index);
}

// The index on disk, fetched when it is missing, of the wrong size or (under repair) of the wrong SHA-1.
core::Result<AssetIndex> ensure_asset_index(const DownloadItem& item, const support::HttpClient& client, bool repair,
                                            const DownloadTuning& tuning) {
    auto fetch = [&] {
        return download_file(
            client, item, [](std::uint64_t) {}, tuning);
    };
    // Remembers a download made in this call, so that an index which is fresh yet unreadable is
    // reported and not fetched a second time.
    bool fetched = false;
    if (!file_is_current(item, repair)) {
        if (auto done = fetch(); !done) return std::unexpected(std::move(done.error()));
        fetched = true;
    }
    auto index = read_asset_index(item.path);
    if (index || !repair || fetched) return index;
    // Repair mends an index that matches its digest yet does not read (or came without one to check).
    if (auto done = fetch(); !done) return std::unexpected(std::move(done.error()));
    return read_asset_index(item.path);
}

}  // namespace

core::Result<void> sync_assets(const std::filesystem::path& game_dir, const VersionJson& version,
                               const support::HttpClient& client, const core::Endpoints& endpoints,
                               const ProgressFn& progress, bool repair, const DownloadTuning& tuning) {
    if (!version.asset_index)
        return std::unexpected(core::error_new(core::errors::bad_data, "version has no asset index"));
    const auto& ref = *version.asset_index;
    // The id is used as a file name just below, so it is checked before the path is built.
    if (!valid_version_id(ref.id)) return std::unexpected(core::error_new(core::errors::bad_data, "asset index name"));
    auto assets_dir = game_dir / "assets";
    DownloadItem index_item{ref.url, assets_dir / "indexes" / (ref.id + ".json"), ref.size, Digest::sha1(ref.sha1)};
    auto index = ensure_asset_index(index_item, client, repair, tuning);
    if (!index) return std::unexpected(std::move(index.error()));

    const auto& objects = index->objects;
    // One bad hash fails the whole stage before any object is requested.
    if (!std::ranges::all_of(objects, [](const auto& entry) { return is_object_hash(entry.second.hash); })) {
        return std::unexpected(core::error_new(core::errors::bad_data, "asset hash"));
    }
    std::set<std::string_view> seen;
    std::vector<DownloadItem> items;
    for (const auto& [name, object] : objects) {
        if (!seen.insert(object.hash).second) continue;  // several names may share one file
        // A hash starting with "ab12" is stored as objects/ab/ab12..., and its address has the
        // same two-level form.
        auto prefix = object.hash.substr(0, 2);
        items.push_back({endpoints.asset_store + "/" + prefix + "/" + object.hash,
                         assets_dir / "objects" / prefix / object.hash, object.size, Digest::sha1(object.hash)});
    }
    return download_items(std::move(items), client, "assets", progress, repair, tuning);
}

}  // namespace hml::install
