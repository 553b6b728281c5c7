/*
 * Takes Maven names apart at ":" once the "@extension" is cut off. maven_path builds a repository
 * path from the pieces, while library_key keeps only those that identify a library across
 * versions.
 */
#include "install/vanilla/library_names.hpp"

#include <algorithm>
#include <vector>

namespace hml::install {

namespace {

// The parts are views into `text`, so they must not outlive it. Empty pieces are kept and an empty
// text gives one empty part, so parts[0] exists for every input.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string_view before_extension(std::string_view name) { return name.substr(0, name.find('@')); }

}  // namespace

std::optional<std::string> maven_path(std::string_view name) {
    auto at = name.find('@');
    std::string_view extension = at == std::string_view::npos ? "jar" : name.substr(at + 1);
    auto parts = split(before_extension(name), ':');
    if (parts.size() < 3) return std::nullopt;
    std::string group(parts[0]);
    // Only the group's dots become directories; a version such as 1.2 keeps its dot.
    std::ranges::replace(group, '.', '/');
    auto artifact = parts[1];
    auto version = parts[2];
    std::string path = group + "/" + std::string(artifact) + "/" + std::string(version) + "/" + std::string(artifact) +
                       "-" + std::string(version);
    if (parts.size() >= 4) path += "-" + std::string(parts[3]);  // anything after a fourth ":" is ignored
    path += "." + std::string(extension);
    return path;
}

std::string library_key(const Library& library) {
    auto parts = split(before_extension(library.name), ':');
    // "g:a:1.2:natives" gives "g:a:natives", so two versions share a key but a classifier keeps
    // its own.
    if (parts.size() >= 4) return std::string(parts[0]) + ":" + std::string(parts[1]) + ":" + std::string(parts[3]);
    if (parts.size() >= 2) return std::string(parts[0]) + ":" + std::string(parts[1]);
    return std::string(parts[0]);
}

}  // namespace hml::install
