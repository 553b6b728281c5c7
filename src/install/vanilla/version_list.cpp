/*
 * Finds a version in the manifest by a linear search on its id.
 */
#include "install/vanilla/version_list.hpp"

#include <algorithm>

namespace hml::install {

std::optional<VersionRef> find_version_ref(VersionList list, std::string_view id) {
    auto it = std::ranges::find(list.versions, id, &VersionRef::id);
    if (it == list.versions.end()) return std::nullopt;
    // The list was taken by value, so the entry can be moved out instead of copied.
    return std::move(*it);
}

}  // namespace hml::install
