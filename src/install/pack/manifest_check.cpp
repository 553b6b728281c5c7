/*
 * Goes over the entries twice, guards first and case clashes second, so a refused path is reported
 * even when two clashing paths stand before it.
 */
#include "install/pack/manifest_check.hpp"

#include <string>
#include <unordered_map>

#include "install/pack/paths.hpp"
#include "support/ascii_case.hpp"

namespace hml::install {

core::Result<void> check_pack_files(const std::vector<backend::FileEntry>& files) {
    for (const auto& entry : files) {
        if (pack_path_refused(entry.path) || pack_url_refused(entry.url)) {
            return std::unexpected(core::error_new_owned(core::errors::bad_manifest, "refused path " + entry.path));
        }
    }
    std::unordered_map<std::string, const std::string*> by_folded;
    for (const auto& entry : files) {
        // After "mods/A.jar", the entry "mods/a.jar" folds to the same key, try_emplace keeps the
        // first pointer, and the differing spellings fail.
        auto [seen, fresh] = by_folded.try_emplace(support::ascii_lower(entry.path), &entry.path);
        if (!fresh && *seen->second != entry.path) {
            return std::unexpected(core::error_new_owned(
                core::errors::bad_manifest, "paths differ only in case: " + *seen->second + " and " + entry.path));
        }
    }
    return {};
}

}  // namespace hml::install
