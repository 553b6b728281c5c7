/*
 * Turns a request path into a picture response in three steps: decode the path to an id, resolve
 * the id to a file under the instance directory, and read that file. Failure in resolving or
 * reading ends in the same 404, so the page cannot tell a bad id from a missing picture.
 */
#include "page/image_scheme.hpp"

#include "page/image_file.hpp"
#include "page/image_sources.hpp"
#include "support/ascii_case.hpp"
#include "support/url_encoding.hpp"

namespace hml::page {
namespace {

shell::SchemeResponse answer(int status, std::string content_type, std::string body) {
    shell::SchemeResponse response;
    response.status = status;
    response.content_type = std::move(content_type);
    response.body = std::move(body);
    // The page draws these pictures on a canvas and reads the pixels back; without this the canvas is tainted.
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return response;
}

}  // namespace

// Form decoding reads "+" as a space, so each raw plus is escaped beforehand: "a+b.png" becomes
// "a%2Bb.png" and decodes back to "a+b.png".
std::string image_id_from_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string escaped;
    escaped.reserve(path.size());
    for (char c : path) {
        if (c == '+') {
            escaped += "%2B";
        } else {
            escaped.push_back(c);
        }
    }
    return support::form_url_decode(escaped);
}

// Splits at the first "/": "screenshots/a.png" gives the source "screenshots" and the name
// "a.png". No file is touched here, so a returned path need not exist.
std::optional<std::filesystem::path> resolve_image_path(const std::filesystem::path& instance_dir,
                                                        std::string_view id) {
    const std::size_t slash = id.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const ImageSource* source = find_image_source(id.substr(0, slash));
    if (!source) return std::nullopt;
    const std::string_view name = id.substr(slash + 1);
    if (!is_image_name(name)) return std::nullopt;
    // The name has to stay a single component of the source folder. The ".." test matches
    // anywhere, so "a..b.png" is refused too.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return source->folder(instance_dir) / std::string(name);
}

// Only the last extension counts: "a.PNG" is a PNG, "a.png.jpg" a JPEG.
std::string_view image_content_type(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "image/jpeg";  // a leading dot alone is no extension
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (support::iequals_ascii(ext, "png")) return "image/png";
    return "image/jpeg";
}

shell::SchemeResponse not_found_response() { return answer(404, {}, {}); }

shell::SchemeResponse image_response(const std::filesystem::path& instance_dir, std::string_view path) {
    const auto file = resolve_image_path(instance_dir, image_id_from_path(path));
    if (!file) return not_found_response();
    // Split again so that the file is opened by name inside its folder, where links are not
    // followed.
    auto bytes = read_image_file(file->parent_path(), file->filename().string());
    if (!bytes) return not_found_response();
    return answer(200, std::string(image_content_type(*file)), std::move(*bytes));
}

}  // namespace hml::page
