// Finishing a WebKit URI scheme request with a SchemeResponse (main thread only).
#pragma once

#include <string>

#include "shell/shell.hpp"
#include "shell/toolkit_types.hpp"

namespace hml::shell {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

// The request's path, still percent-encoded, "/" when the URI has none.
std::string uri_path(const std::string& uri);

}  // namespace hml::shell
