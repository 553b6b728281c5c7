// The two picture folders of the selected pack, and the rule for picture file names.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace hml::page {

struct ImageSource {
    std::string_view name;
    std::filesystem::path (*folder)(const std::filesystem::path& instance_dir);
};

// In gallery order: wallpapers first, then screenshots.
extern const std::array<ImageSource, 2> image_sources;

const ImageSource* find_image_source(std::string_view name);  // exact name, letter case significant

// ".png", ".jpg" or ".jpeg" in any letter case, at least 4 bytes, not beginning with ".".
bool is_image_name(std::string_view name);

}  // namespace hml::page
