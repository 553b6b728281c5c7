/*
 * Turns a SchemeResponse into WebKit's reply object and finishes the request with it, and extracts
 * the path from a request URI.
 */
#include "shell/scheme_response.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/toolkit_owners.hpp"

namespace hml::shell {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The string moves to the heap and the bytes object owns it, so the body stays valid without a
    // copy while WebKit reads the stream, even after this function returns.
    auto* body = new std::string(std::move(response.body));
    OwnedBytes bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    Owned<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    Owned<WebKitURISchemeResponse> reply(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    const char* phrase = soup_status_get_phrase(static_cast<guint>(response.status));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), phrase);
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending keeps repeated names as separate headers.
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (!response.content_type.empty()) {
        // Replacing, after the loop, lets content_type win over a Content-Type in the header list
        // and leaves just one.
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

std::string uri_path(const std::string& uri) {
    // The encoded flag keeps "/a%2Fb" distinct from "/a/b". A query is not part of the path, and a
    // URI that cannot be parsed gives "/".
    OwnedUri parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) return "/";
    std::string path = g_uri_get_path(parsed.get());
    return path.empty() ? "/" : path;
}

}  // namespace hml::shell
