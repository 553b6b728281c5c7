/*
 * Looks up embedded files by key, decompresses them with Brotli and derives a content type from
 * the key's extension. Nothing is cached: each read decompresses the file anew into a string of
 * its own.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "support/ascii_case.hpp"

namespace hml::shell {

// Binary search, so `files` must be sorted by key in string_view order; in an unsorted table
// existing keys would be missed. lower_bound gives the first key not less than the wanted one,
// hence the equality test.
const EmbeddedFile* Assets::find(std::string_view key) const {
    auto it = std::lower_bound(files.begin(), files.end(), key,
                               [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
    return it != files.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> Assets::read(std::string_view key) const {
    const EmbeddedFile* file = find(key);
    if (!file) return std::nullopt;
    std::string out(file->size, '\0');
    // Goes in as the room available and comes back as the bytes written. Data longer than `size`
    // fails to decode, and shorter data fails the comparison below.
    std::size_t decoded = out.size();
    auto* dest = reinterpret_cast<std::uint8_t*>(out.data());
    if (BrotliDecoderDecompress(file->brotli.size(), file->brotli.data(), &decoded, dest) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != file->size) {
        return std::nullopt;
    }
    return out;
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/vnd.microsoft.icon"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    std::size_t slash = key.rfind('/');
    std::size_t dot = key.rfind('.');
    // A dot before the last "/" belongs to a directory: in "/fonts.v2/readme" the dot is at 6 and
    // the slash at 9, so the key has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    // Lowered because the table holds lower-case extensions: "/LOGO.PNG" is looked up as ".png".
    const std::string lower = support::ascii_lower(key.substr(dot));
    for (const auto& [ext, type] : types) {
        if (ext == lower) return type;
    }
    return "application/octet-stream";
}

}  // namespace hml::shell
