// Where the web engine keeps its own files (cache, HSTS, local storage).
#pragma once

#include <string>

#include "shell/toolkit_owners.hpp"

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace hml::shell {

// A data manager with its data and cache folders named explicitly, the program's folder
// in each user folder: where the engine put them by default, except that a relative XDG value is ignored here
// rather than followed into the folder the launcher was started from.
Owned<WebKitWebsiteDataManager> make_website_data_manager();

}  // namespace hml::shell
