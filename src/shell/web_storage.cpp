#include "shell/web_storage.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

namespace hml::shell {
namespace {

std::string take(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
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

WebKitWebsiteDataManager* make_website_data_manager() {
    const char* program = g_get_prgname() ? g_get_prgname() : "hm-launcher";
    std::string data = take(g_build_filename(user_folder("XDG_DATA_HOME", ".local/share").c_str(), program, nullptr));
    std::string cache = take(g_build_filename(user_folder("XDG_CACHE_HOME", ".cache").c_str(), program, nullptr));
    return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                    data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

}  // namespace hml::shell
