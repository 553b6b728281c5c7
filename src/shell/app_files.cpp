/*
 * Answers requests for the page from the embedded asset table. The path is decoded into a table
 * key, the asset is decompressed, and HTML files also get a policy header that admits the injected
 * bridge script and the known inline scripts by their hashes.
 */
#include "shell/app_files.hpp"

#include <glib.h>

#include "shell/toolkit_owners.hpp"

namespace hml::shell {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string app_origin() { return std::string(app_scheme) + "://localhost"; }

std::string html_policy(std::string_view csp, std::string_view bridge_source, const Assets& assets) {
    std::string extra(bridge_source);
    for (std::string_view hash : assets.html_script_hashes) {
        extra += ' ';
        extra += hash;
    }
    // The policy's own text stays as written; only the script directive grows.
    std::string out(csp);
    // Walks the directives between semicolons and stops at the first script directive, which alone
    // is extended.
    for (std::size_t start = 0; start <= csp.size();) {
        std::size_t end = csp.find(';', start);
        if (end == std::string_view::npos) end = csp.size();
        std::string_view directive = trim(csp.substr(start, end - start));
        if (directive == "script-src" || directive.starts_with("script-src ")) {
            // `directive` is a view into `csp`, and `out` is still an equal copy, so the pointer
            // difference is a valid offset in both. In "default-src 'self'; script-src 'self'" the
            // directive starts at 20 and is 17 long, so the hashes go in at 37.
            std::size_t directive_end = static_cast<std::size_t>(directive.data() - csp.data()) + directive.size();
            out.insert(directive_end, " " + extra);
            return out;
        }
        start = end + 1;
    }
    // No script directive was found, so one is appended: "default-src 'none'" gets "; " before it,
    // a policy already ending in ";" only a space, an empty one nothing.
    std::string_view tail = trim(csp);
    if (!tail.empty() && !tail.ends_with(';')) out += ";";
    if (!out.empty()) out += " ";
    return out + "script-src 'self' " + extra;
}

SchemeResponse serve_app_file(const Context& context, std::string_view path, std::string_view bridge_source) {
    SchemeResponse response{404, {}, {}, {}};
    if (!context.assets) return response;
    std::string encoded(path == "/" || path.empty() ? std::string_view("/index.html") : path);
    // Decoding may not produce a "/" of its own: keys are plain paths.
    const OwnedText decoded(g_uri_unescape_string(encoded.c_str(), "/"));
    // Null comes back for a malformed escape as well as for an escaped "/", and both end as the
    // 404.
    if (!decoded) return response;
    std::string key = decoded.get();
    std::optional<std::string> data = context.assets->read(key);
    if (!data) return response;
    response.status = 200;
    response.content_type = content_type_for(key);
    response.body = std::move(*data);
    if (response.content_type == "text/html") {
        response.headers.emplace_back("Content-Security-Policy",
                                      html_policy(context.csp, bridge_source, *context.assets));
    }
    return response;
}

}  // namespace hml::shell
