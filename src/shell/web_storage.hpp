// Where the web engine keeps its own files (cache, HSTS, local storage).
#pragma once

#include <string>

#include "shell/toolkit_types.hpp"

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace hml::shell {

// The user's folder by the XDG rule the launcher's data directory follows: `variable` when it holds an absolute
// path, else `under_home` in the home directory, made absolute.
std::string user_folder(const char* variable, const char* under_home);

// A data manager (owned by the caller) with its data and cache folders named explicitly, the program's folder
// in each user folder: where the engine put them by default, except that a relative XDG value is ignored here
// rather than followed into the folder the launcher was started from.
WebKitWebsiteDataManager* make_website_data_manager();

}  // namespace hml::shell
