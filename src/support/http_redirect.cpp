#include "support/http_redirect.hpp"

#include <cctype>

namespace hml::support {

RedirectGuard::Origin RedirectGuard::origin_of(const char* url) {
    Origin origin;
    CURLU* parsed = curl_url();
    if (!parsed) return origin;
    if (url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
        auto part = [&](CURLUPart which, std::string& out) {
            char* text = nullptr;
            if (curl_url_get(parsed, which, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text) {
                out = text;
                for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            curl_free(text);
        };
        part(CURLUPART_SCHEME, origin.scheme);
        part(CURLUPART_HOST, origin.host);
        part(CURLUPART_PORT, origin.port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

bool is_loopback_address(std::string_view ip) {
    if (ip.starts_with("::ffff:")) ip.remove_prefix(7);
    return ip == "::1" || ip.starts_with("127.");
}

bool redirect_allowed(const RedirectHop& hop) {
    bool protocol_ok = hop.scheme == "https" || (hop.scheme == "http" && hop.first_on_loopback && hop.on_loopback);
    bool resend_ok = hop.same_origin || hop.method == "GET" || hop.method == "HEAD";
    return protocol_ok && resend_ok;
}

// The first request of a transfer sets the origin; each redirected one is checked against the policy.
int check_redirect(void* user, char* primary_ip, char*, int, int) {
    auto* guard = static_cast<RedirectGuard*>(user);
    long redirects = 0;
    char* url = nullptr;
    char* method = nullptr;
    curl_easy_getinfo(guard->curl, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(guard->curl, CURLINFO_EFFECTIVE_URL, &url);
    curl_easy_getinfo(guard->curl, CURLINFO_EFFECTIVE_METHOD, &method);
    bool on_loopback = primary_ip && is_loopback_address(primary_ip);
    auto origin = RedirectGuard::origin_of(url);
    if (redirects == 0) {
        guard->first = std::move(origin);
        guard->first_on_loopback = on_loopback;
        return CURL_PREREQFUNC_OK;
    }
    RedirectHop hop{guard->first_on_loopback, origin.scheme, on_loopback, origin == guard->first, method ? method : ""};
    if (redirect_allowed(hop)) return CURL_PREREQFUNC_OK;
    guard->refused = true;
    return CURL_PREREQFUNC_ABORT;
}

}  // namespace hml::support
