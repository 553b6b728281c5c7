/*
 * Decides, right before a request of a transfer goes out, whether it may be sent. A call with a
 * redirect count of 0 records the origin in the guard; later ones build a hop from that record and
 * the new address, and a denied hop sets `refused` and aborts the transfer.
 */
#include "support/http_redirect.hpp"

namespace hml::support {

RedirectGuard::Origin RedirectGuard::origin_of(const char* url) { return url ? url_origin(url) : Origin{}; }

bool redirect_allowed(const RedirectHop& hop) {
    bool protocol_ok = hop.scheme == "https" || (hop.scheme == "http" && hop.first_on_loopback && hop.on_loopback);
    bool resend_ok = hop.same_origin || hop.method == "GET" || hop.method == "HEAD";
    return protocol_ok && resend_ok;
}

// The first request of a transfer sets the origin; each redirected one is checked against the policy.
int check_redirect(void* user, char*, char*, int, int) {
    auto* guard = static_cast<RedirectGuard*>(user);
    long redirects = 0;
    char* url = nullptr;
    char* method = nullptr;
    curl_easy_getinfo(guard->curl, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(guard->curl, CURLINFO_EFFECTIVE_URL, &url);
    curl_easy_getinfo(guard->curl, CURLINFO_EFFECTIVE_METHOD, &method);
    auto origin = RedirectGuard::origin_of(url);
    bool on_loopback = is_loopback_host(origin.host);
    if (redirects == 0) {
        guard->first = std::move(origin);
        guard->first_on_loopback = on_loopback;
        return CURL_PREREQFUNC_OK;
    }
    // The comparison is with the first request, not with the previous hop, so a GET sent from one
    // origin to a second and back counts as same origin again.
    RedirectHop hop{guard->first_on_loopback, origin.scheme, on_loopback, origin == guard->first, method ? method : ""};
    if (redirect_allowed(hop)) return CURL_PREREQFUNC_OK;
    guard->refused = true;
    return CURL_PREREQFUNC_ABORT;
}

}  // namespace hml::support
