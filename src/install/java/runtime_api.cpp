/*
 * Asks the runtime API which archives it offers for a major version and reduces a package name to
 * a plain file name. A failed request, a status outside 200 to 299 and an unreadable body all come
 * back as errors, while an empty list is a success that the caller must check for.
 */
#include "install/java/runtime_api.hpp"

#include <algorithm>

namespace hml::install {

std::string runtime_api_url(std::string_view base, std::uint32_t major) {
    return std::string(base) + "/v3/assets/latest/" + std::to_string(major) +
           "/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse";
}

core::Result<std::vector<Asset>> fetch_runtime_assets(const support::HttpClient& client, std::string_view base,
                                                      std::uint32_t major) {
    using support::HttpError;
    auto reply = client.perform({.url = runtime_api_url(base, major)});
    if (!reply) return std::unexpected(core::error_from_http(reply.error()));
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(core::error_from_http(HttpError{HttpError::Kind::status, CURLE_OK, reply->status}));
    auto assets = support::read_json_text<std::vector<Asset>>(reply->body);
    if (!assets) return std::unexpected(core::error_from_http(HttpError{HttpError::Kind::decode}));
    return std::move(*assets);
}

std::optional<std::string> runtime_archive_name(std::string_view name) {
    // Empty parts and "." are no components, so "dist/jre.tar.gz/" and "dist/jre.tar.gz/." still name the file.
    std::string_view last;
    // "dist/jre.tar.gz/" yields "dist", "jre.tar.gz" and an empty part, so `last` stays
    // "jre.tar.gz".
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = std::min(name.find('/', start), name.size());
        if (std::string_view part = name.substr(start, end - start); !part.empty() && part != ".") last = part;
        start = end + 1;
    }
    // The caller joins the result to its runtime folder, where ".." would name the parent.
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

}  // namespace hml::install
