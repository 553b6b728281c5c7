// An asset index file: every asset name with the hash that names its object in the store.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

#include "support/json_record.hpp"

namespace hml::install {

struct AssetObject {
    std::string hash;  // SHA-1 of the object, also its name in the store
    std::uint64_t size = 0;
    bool operator==(const AssetObject&) const = default;
};

struct AssetIndex {
    std::map<std::string, AssetObject> objects;  // walk it in no particular order
    bool operator==(const AssetIndex&) const = default;
};

constexpr auto json_fields(std::type_identity<AssetObject>) {
    using support::field;
    return support::record<AssetObject>("AssetObject", field("hash", &AssetObject::hash),
                                        field("size", &AssetObject::size));
}

constexpr auto json_fields(std::type_identity<AssetIndex>) {
    using support::field;
    return support::record<AssetIndex>("AssetIndex", field("objects", &AssetIndex::objects));
}

}  // namespace hml::install
