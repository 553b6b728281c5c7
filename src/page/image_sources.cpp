/*
 * Holds the table of picture folders and the file name rule shared by the gallery listing and the
 * scheme's id check.
 */
#include "page/image_sources.hpp"

#include <string>

#include "support/ascii_case.hpp"

namespace hml::page {

// The names are the first part of every gallery id, and the order here is the gallery's order.
const std::array<ImageSource, 2> image_sources = {{
    {"wallpapers", [](const std::filesystem::path& dir) { return dir / "config" / "hmc_1_21_1_nf" / "wallpapers"; }},
    {"screenshots", [](const std::filesystem::path& dir) { return dir / "screenshots"; }},
}};

const ImageSource* find_image_source(std::string_view name) {
    for (const auto& source : image_sources) {
        if (source.name == name) return &source;
    }
    return nullptr;
}

bool is_image_name(std::string_view name) {
    // The length test comes first because front() needs a non-empty name. ".png" alone fails on
    // its dot.
    if (name.size() < 4 || name.front() == '.') return false;
    if (support::ends_with_ascii_nocase(name, ".png") || support::ends_with_ascii_nocase(name, ".jpg")) return true;
    return name.size() > 4 && support::ends_with_ascii_nocase(name, ".jpeg");
}

}  // namespace hml::page
