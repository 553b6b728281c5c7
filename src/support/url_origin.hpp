// An address read the way the HTTP client reads it, and whether what is sent to it stays on this machine.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hml::support {

// An address read by the HTTP client's own URL parser, so no spelling reads one way here and another there.
class ParsedUrl {
  public:
    ParsedUrl(std::string_view url, unsigned int flags);  // `flags` as curl_url_set takes them
    explicit operator bool() const { return parsed_; }
    // The part as given, or none when the address has none (`flags` as curl_url_get takes them).
    std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const;

  private:
    struct Free {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, Free> url_;
    bool parsed_ = false;
};

struct UrlOrigin {
    std::string scheme, host, port;  // lower case; the port is the scheme's own when the address names none
    bool operator==(const UrlOrigin&) const = default;
};
// Every part empty for a text the client would not send to. A text without a scheme gets the one the client
// would guess for it.
UrlOrigin url_origin(std::string_view url);

bool is_loopback_address(std::string_view ip);  // 127.0.0.0/8, ::1, ::ffff:127.x.y.z
bool is_loopback_host(std::string_view host);   // "localhost" or a loopback address, bracketed or not, any case

// Plain http to a host other than this machine: anyone on the way can read and change what crosses.
bool is_plain_http_elsewhere(std::string_view url);
// https, or plain http that stays on this machine.
bool is_https_or_loopback(std::string_view url);

}  // namespace hml::support
