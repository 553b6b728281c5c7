/*
 * Builds the download list for the game client: its jar first, then the library items in the order
 * library_items gives them. Nothing is fetched here, and a version without downloads fails before
 * any item is built.
 */
#include "install/vanilla/client_downloads.hpp"

#include "install/vanilla/library_items.hpp"
#include "install/vanilla/paths.hpp"

namespace hml::install {

core::Result<std::vector<DownloadItem>> client_download_items(const std::filesystem::path& game_dir,
                                                              std::string_view version_id, const VersionJson& version,
                                                              const core::Endpoints& endpoints) {
    if (!version.downloads)
        return std::unexpected(core::error_new(core::errors::bad_data, "version has no client download"));
    const auto& client = version.downloads->client;
    // Stays empty when the version gives no SHA-1; the jar's item then carries only the size.
    std::optional<Digest> digest;
    if (client.sha1) digest = Digest::sha1(*client.sha1);
    std::vector<DownloadItem> items{{client.url, client_jar_path(game_dir, version_id), client.size, digest}};
    for (auto& item : library_items(version.libraries, game_dir / "libraries", endpoints)) {
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace hml::install
