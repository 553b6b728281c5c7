#include "page/image_sources.hpp"

#include <string>

namespace hml::page {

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
    if (name.size() < 4 || name.front() == '.') return false;
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');  // ASCII only, whatever the locale
    }
    if (lower.ends_with(".png") || lower.ends_with(".jpg")) return true;
    return lower.size() > 4 && lower.ends_with(".jpeg");
}

}  // namespace hml::page
