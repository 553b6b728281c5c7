#include "shell/web_storage.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "shell/relaunch.hpp"

namespace hml::shell {
namespace {

std::string take(gchar* text) {
    const OwnedText owned(text);
    return owned ? owned.get() : "";
}

// The user's folder by the XDG rule the launcher's data directory follows: `variable` when it holds an absolute
// path, else `under_home` in the home directory, made absolute.
std::string user_folder(const char* variable, const char* under_home) {
    const char* set = g_getenv(variable);
    if (set && set[0] == '/') return set;
    return take(
        g_canonicalize_filename(take(g_build_filename(g_get_home_dir(), under_home, nullptr)).c_str(), nullptr));
}

}  // namespace

Owned<WebKitWebsiteDataManager> make_website_data_manager() {
    // Named by the program's file name, as the engine's default named it, so a renamed copy keeps its own.
    std::string program = std::filesystem::path(process_image().executable).filename().string();
    if (program.empty()) program = "hm-launcher";
    std::string data =
        take(g_build_filename(user_folder("XDG_DATA_HOME", ".local/share").c_str(), program.c_str(), nullptr));
    std::string cache =
        take(g_build_filename(user_folder("XDG_CACHE_HOME", ".cache").c_str(), program.c_str(), nullptr));
    return Owned<WebKitWebsiteDataManager>(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr)));
}

}  // namespace hml::shell
