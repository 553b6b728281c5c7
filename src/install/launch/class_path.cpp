/*
 * Turns the two version files into the path texts of Java's class path. One set of keys spans both
 * versions, so the loop order decides which copy of a library is used. The first library that
 * cannot be placed or found ends the build with an error, so a caller gets the whole list or none.
 */
#include "install/launch/class_path.hpp"

#include <set>

#include "install/vanilla/library_names.hpp"
#include "install/vanilla/paths.hpp"
#include "install/vanilla/rules.hpp"
#include "support/utf8.hpp"

namespace hml::install {
namespace {

std::optional<std::string> relative_path(const Library& library) {
    if (library.downloads && library.downloads->artifact && library.downloads->artifact->path) {
        return library.downloads->artifact->path;
    }
    return maven_path(library.name);
}

}  // namespace

core::Result<std::vector<std::string>> build_class_path(const std::filesystem::path& libraries_dir,
                                                        const VersionJson& loader, const VersionJson& vanilla,
                                                        const std::filesystem::path& client_jar) {
    std::vector<std::string> entries;
    std::set<std::string> seen;
    for (const VersionJson* version : {&loader, &vanilla}) {
        for (const Library& library : version->libraries) {
            if (!rule_allows(library.rules)) continue;
            // The rules are tested before the key is taken, so a refused library does not block a
            // later, allowed one with the same key.
            if (!seen.insert(library_key(library)).second) continue;
            auto relative = relative_path(library);
            if (!relative) return std::unexpected(core::error_new(core::errors::bad_data, library.name));
            auto path = safe_join(libraries_dir, *relative);
            if (!path) return std::unexpected(core::error_new(core::errors::bad_data, library.name));
            std::error_code ec;
            // With an error code the test answers false instead of throwing, so a file that cannot
            // be examined counts as absent too.
            if (!std::filesystem::is_regular_file(*path, ec)) {
                return std::unexpected(core::error_new(core::errors::install_incomplete, library.name));
            }
            entries.push_back(support::utf8_lossy(path->string()));
        }
    }
    entries.push_back(support::utf8_lossy(client_jar.string()));
    return entries;
}

}  // namespace hml::install
