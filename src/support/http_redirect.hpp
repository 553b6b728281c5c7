// The redirect policy of the HTTP client, and the guard that applies it to one transfer.
#pragma once

#include <curl/curl.h>

#include <string>

#include "support/url_origin.hpp"

namespace hml::support {

// The redirect policy's decision for one redirected request, about to be sent. Loopback is judged by the hosts the
// addresses name, never by the peer connected to: behind a proxy on this machine that is the proxy.
struct RedirectHop {
    bool first_on_loopback = false;  // the first request's address names a loopback host
    std::string scheme;              // of the new request: "http" or "https"
    bool on_loopback = false;        // the new request's address names a loopback host
    bool same_origin = false;        // scheme, host and port equal the first request's
    std::string method;
};
bool redirect_allowed(const RedirectHop& hop);

// What one transfer remembers of its first request, to judge each redirected one.
struct RedirectGuard {
    using Origin = UrlOrigin;
    CURL* curl = nullptr;
    Origin first;
    bool first_on_loopback = false;
    bool refused = false;

    static Origin origin_of(const char* url);
};

// curl's CURLOPT_PREREQFUNCTION with a RedirectGuard: runs once a connection stands, before each request is sent.
int check_redirect(void* user, char* primary_ip, char* local_ip, int primary_port, int local_port);

}  // namespace hml::support
