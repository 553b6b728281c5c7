/*
 * Splits addresses with curl's URL parser and judges them by scheme and host. Host names are
 * compared as text and not resolved, so apart from "localhost" only a literal address counts as
 * loopback.
 */
#include "support/url_origin.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include "support/ascii_case.hpp"

namespace hml::support {

ParsedUrl::ParsedUrl(std::string_view url, unsigned int flags) : url_(curl_url()) {
    parsed_ = url_ && curl_url_set(url_.get(), CURLUPART_URL, std::string(url).c_str(), flags) == CURLUE_OK;
}

std::optional<std::string> ParsedUrl::part(CURLUPart which, unsigned int flags) const {
    if (!parsed_) return std::nullopt;
    char* text = nullptr;
    if (curl_url_get(url_.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    // curl allocated the text, so it is copied and then released with curl_free.
    std::string out = text;
    curl_free(text);
    return out;
}

UrlOrigin url_origin(std::string_view url) {
    UrlOrigin origin;
    ParsedUrl parsed(url, CURLU_GUESS_SCHEME);
    if (!parsed) return origin;
    auto part = [&](CURLUPart which) { return ascii_lower(parsed.part(which, CURLU_DEFAULT_PORT).value_or("")); };
    origin.scheme = part(CURLUPART_SCHEME);
    origin.host = part(CURLUPART_HOST);
    origin.port = part(CURLUPART_PORT);
    return origin;
}

bool is_loopback_address(std::string_view ip) {
    std::string text(ip);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

bool is_loopback_host(std::string_view host) {
    std::string name = ascii_lower(host);
    if (name == "localhost") return true;
    // inet_pton takes an IPv6 address without the brackets it has in a URL.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    return is_loopback_address(name);
}

bool is_plain_http_elsewhere(std::string_view url) {
    UrlOrigin origin = url_origin(url);
    // An address that does not parse has an empty scheme, so both this and is_https_or_loopback
    // give false for it; neither is the other's negation.
    return origin.scheme == "http" && !is_loopback_host(origin.host);
}

bool is_https_or_loopback(std::string_view url) {
    UrlOrigin origin = url_origin(url);
    return origin.scheme == "https" || (origin.scheme == "http" && is_loopback_host(origin.host));
}

}  // namespace hml::support
