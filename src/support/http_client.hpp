// A shared HTTP client over libcurl: fixed options (user agent, time-outs, http/https only, redirects) and one
// cache of DNS answers and TLS sessions for every request made through it, from any thread. Connections are not
// shared: libcurl does not support that between threads. Each request keeps its connection to itself, and only
// a caller that drives its handles in a multi handle of its own reuses connections, on its own thread.
//
// Redirects, for every request: only to https, plain http only from a loopback host to a loopback host; a
// request other than GET or HEAD is not sent on to another origin; an Authorization header never goes to another
// origin (scheme, host, port). A refused redirect fails the request before anything is sent to the new place.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_redirect.hpp"

namespace hml::support {

struct HttpOptions {
    std::string user_agent{};
    std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
    std::chrono::milliseconds total_timeout{0};    // 0: none
    std::chrono::milliseconds read_timeout{0};     // longest wait for the next part of a transfer; 0: none
    long max_redirects = 10;
    std::uint64_t max_body = 16u << 20;  // perform(): a longer reply body fails and its connection is dropped
    // perform(), a reply decided by its head (HttpRequest::skip_body): its body is drained at most this far and this
    // long; past either the connection is dropped, never kept half-read.
    std::uint64_t drain_max = 64u << 10;
    std::chrono::milliseconds drain_time{1000};

    bool operator==(const HttpOptions&) const = default;
};

struct HttpHeader {
    std::string name;
    std::string value;
    bool sensitive = false;  // a secret (a bearer token): never printed, never carried to another origin
};

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    std::vector<HttpHeader> headers{};  // "name: value" as sent
    std::optional<std::string> body{};
    // The statuses whose body the caller does not read: such a reply is decided when its head arrives, and what
    // becomes of its body after that (cut short, stalled) fails nothing. The body is not kept. Null: read every body.
    bool (*skip_body)(long status) = nullptr;
};

// For HttpRequest::skip_body.
bool status_success(long status);    // 200 to 299
bool status_failure(long status);    // any other
bool status_not_found(long status);  // 404
bool status_any(long status);

// A header value that cannot end its line early: no CR, LF or NUL. perform() sends no other.
bool header_value_safe(std::string_view value);

// Header names compare without regard to case.
bool same_header_name(std::string_view a, std::string_view b);

// One raw header line as libcurl hands it to a header callback: name and value with the blanks and line end
// trimmed; none for a status line or the blank line that ends the headers.
struct HeaderLine {
    std::string_view name;
    std::string_view value;
};
std::optional<HeaderLine> parse_header_line(std::string_view line);

struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;  // of the last response when redirects were followed
    std::string body;
    std::optional<std::uint64_t> announced_length;  // the Content-Length the reply announced, if any

    std::optional<std::string> header(std::string_view name) const;  // first match, name case-insensitive
};

// A failed exchange. Its text names the kind of failure only, never the request's address.
struct HttpError {
    enum class Kind { transport, status, decode, too_large, redirect };
    Kind kind = Kind::transport;
    CURLcode curl = CURLE_OK;  // for transport
    long status = 0;           // for status

    std::string text() const;
};

template <class T>
using HttpResult = std::expected<T, HttpError>;

struct StallWatch;

// Move-only owner of one curl easy handle prepared with the client's options. The read time-out watches the
// transfer through the handle's progress callback: callers add their own write callback, never replace that one.
class EasyHandle {
  public:
    EasyHandle();
    EasyHandle(EasyHandle&& other) noexcept;
    EasyHandle& operator=(EasyHandle&& other) noexcept;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle();

    CURL* get() const { return curl_; }
    // curl_easy_perform; a transfer that waited longer than the read time-out gives CURLE_OPERATION_TIMEDOUT.
    // A redirect that the policy above refuses gives CURLE_ABORTED_BY_CALLBACK, and redirect_refused() is true.
    CURLcode perform();
    bool redirect_refused() const;

  private:
    friend class HttpClient;
    EasyHandle(CURL* curl, std::shared_ptr<const void> keep);
    void start();
    CURLcode finish(CURLcode rc) const;
    // perform() that also ends, without an error of its own, once `stop_at` (set by a callback while the transfer
    // runs) has passed. The connection of a transfer ended early is closed.
    CURLcode perform_until(const std::optional<std::chrono::steady_clock::time_point>& stop_at);
    CURL* curl_ = nullptr;
    std::shared_ptr<const void> keep_;  // the client's shared DNS and TLS session caches outlive the handle
    std::unique_ptr<StallWatch> watch_;
    std::unique_ptr<RedirectGuard> guard_;
};

// Move-only owner of a curl header list.
class HeaderList {
  public:
    HeaderList() = default;
    HeaderList(HeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    HeaderList& operator=(HeaderList&& other) noexcept;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList();

    // False when the line could not be added (no memory): the list is then unchanged, and a request sent with it
    // would go without that header.
    [[nodiscard]] bool append(const std::string& line);
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

// Reference-counted handle: copies share the options and the DNS and TLS session caches.
class HttpClient {
  public:
    HttpClient() = default;  // empty; only a created client can send
    static std::expected<HttpClient, std::string> create(HttpOptions options);

    const HttpOptions& options() const;
    explicit operator bool() const { return impl_ != nullptr; }

    // A fresh easy handle with the client's options and `url`, for callers that stream bodies themselves.
    std::expected<EasyHandle, HttpError> prepare(const std::string& url) const;

    // Sends one request and reads the whole reply. Any status is a response; only a failed exchange is an error
    // (a body longer than max_body: too_large; a refused redirect: redirect; a header that is not safe: transport,
    // before anything is sent). A body goes out with no Content-Type unless the request gives one.
    HttpResult<HttpResponse> perform(const HttpRequest& request) const;

    struct Impl;

  private:
    explicit HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace hml::support
