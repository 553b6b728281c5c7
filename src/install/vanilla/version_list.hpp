// The version manifest: every published game version with the address and SHA-1 of its version file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json_record.hpp"

namespace hml::install {

struct VersionRef {
    std::string id;
    std::string url;
    std::string sha1;
    bool operator==(const VersionRef&) const = default;
};

struct VersionList {
    std::vector<VersionRef> versions;
    bool operator==(const VersionList&) const = default;
};

constexpr auto json_fields(std::type_identity<VersionRef>) {
    using support::field;
    return support::record<VersionRef>("VersionRef", field("id", &VersionRef::id), field("url", &VersionRef::url),
                                       field("sha1", &VersionRef::sha1));
}

constexpr auto json_fields(std::type_identity<VersionList>) {
    using support::field;
    return support::record<VersionList>("VersionList", field("versions", &VersionList::versions));
}

// The first entry whose id equals `id` byte for byte.
std::optional<VersionRef> find_version_ref(VersionList list, std::string_view id);

}  // namespace hml::install
