/*
 * Turns library records into download items by passing each one through the same gates: its rules,
 * a relative path, a join under the library directory, then an address. A library that fails a
 * gate yields nothing, and library_items leaves it out without reporting an error, so callers see
 * a shorter list.
 */
#include "install/vanilla/library_items.hpp"

#include "install/vanilla/library_names.hpp"
#include "install/vanilla/paths.hpp"
#include "install/vanilla/rules.hpp"

namespace hml::install {

std::optional<DownloadItem> library_download_item(const Library& library, const std::filesystem::path& library_dir,
                                                  const core::Endpoints& endpoints) {
    if (!rule_allows(library.rules)) return std::nullopt;
    const Artifact* artifact =
        library.downloads && library.downloads->artifact ? &*library.downloads->artifact : nullptr;
    // The artifact's own path wins over the one built from the name. A path that is present but
    // empty still counts, so safe_join refuses it and the name is not tried.
    auto relative = artifact && artifact->path ? artifact->path : maven_path(library.name);
    if (!relative) return std::nullopt;
    auto local = safe_join(library_dir, *relative);
    if (!local) return std::nullopt;
    if (artifact) {
        // An artifact with no address ends here; the repository fallback below is only for
        // libraries without an artifact.
        if (artifact->url.empty()) return std::nullopt;
        std::optional<Digest> digest;
        if (artifact->sha1) digest = Digest::sha1(*artifact->sha1);
        return DownloadItem{artifact->url, std::move(*local), artifact->size, std::move(digest)};
    }
    // Trailing slashes go, so "repo/" and "repo" both join to "repo/net/example/...".
    std::string base = library.url ? *library.url : endpoints.library_repository;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return DownloadItem{base + "/" + *relative, std::move(*local), std::nullopt, std::nullopt};
}

std::vector<DownloadItem> library_items(const std::vector<Library>& libraries, const std::filesystem::path& library_dir,
                                        const core::Endpoints& endpoints) {
    std::vector<DownloadItem> items;
    for (const auto& library : libraries) {
        if (auto item = library_download_item(library, library_dir, endpoints)) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace hml::install
