// Serving the page's embedded files at the app origin.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace hml::shell {

// The policy sent with HTML files: `csp` with its script directive extended by 'self', `bridge_source`
// (the injected bridge's hash source) and the table's inline-script hashes; a new directive when it has none.
std::string html_policy(std::string_view csp, std::string_view bridge_source, const Assets& assets);

// The response for `path` (percent-encoded, as in the URI): the file decompressed with its content type,
// the policy on HTML files, or a 404 with an empty body for anything the table does not hold.
SchemeResponse serve_app_file(const Context& context, std::string_view path, std::string_view bridge_source);

}  // namespace hml::shell
