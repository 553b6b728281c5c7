// The Java runtime API: which archive to fetch for a major version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "support/http_client.hpp"
#include "support/json_record.hpp"

namespace hml::install {

struct Package {
    std::string link;      // download address of the archive
    std::string checksum;  // SHA-256 of the archive, hex
    std::uint64_t size = 0;
    std::string name;  // archive file name
};

struct Binary {
    Package package;
};

struct Asset {
    Binary binary;
};

constexpr auto json_fields(std::type_identity<Package>) {
    using support::field;
    return support::record<Package>("Package", field("link", &Package::link), field("checksum", &Package::checksum),
                                    field("size", &Package::size), field("name", &Package::name));
}
constexpr auto json_fields(std::type_identity<Binary>) {
    return support::record<Binary>("Binary", support::field("package", &Binary::package));
}
constexpr auto json_fields(std::type_identity<Asset>) {
    return support::record<Asset>("Asset", support::field("binary", &Asset::binary));
}

// `base` + "/v3/assets/latest/{major}/hotspot?..." for a Linux x64 JRE.
std::string runtime_api_url(std::string_view base, std::uint32_t major);

// GETs the list; every element must read, although only the first is used. Failures are "network".
core::Result<std::vector<Asset>> fetch_runtime_assets(const support::HttpClient& client, std::string_view base,
                                                      std::uint32_t major);

// The last path component of a package name; none (then "bad_data" "runtime name") when it has none.
std::optional<std::string> runtime_archive_name(std::string_view name);

}  // namespace hml::install
