// A small HTTP/1.1 server on 127.0.0.1 for tests: it plays the backend and other peers, records what it was
// asked, and can misbehave on purpose (hang, cut a body short, stall, send garbage, ignore or honour Range).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hml::test {

struct SeenRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // without the query
    std::string query;   // without the "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
    std::string body;

    // Misbehaviour
    std::chrono::milliseconds hang{0};             // wait this long before sending anything
    std::optional<std::size_t> cut_body_after;     // announce the whole length, send only this many body bytes
    std::chrono::milliseconds stall_after_cut{0};  // after the cut, hold the connection this long before closing
    std::optional<std::string> raw;                // send exactly these bytes instead of a response, then close
    bool honour_range = false;                     // answer "Range: bytes=N-" with 206 and the rest of the body

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200);
};

using Handler = std::function<Reply(const SeenRequest&)>;

class HttpServer {
  public:
    HttpServer();  // listens on 127.0.0.1 with a port of the system's choice
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();  // cuts every open connection, ends every wait

    // Exact method and path (no query); later routes for the same pair replace earlier ones.
    void route(std::string method, std::string path, Handler handler);
    void fallback(Handler handler);  // for requests no route matches (default: 404)

    std::uint16_t port() const;
    std::string url(std::string_view path = "") const;  // "http://127.0.0.1:<port>" + path
    std::vector<SeenRequest> requests() const;
    std::size_t connections_accepted() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hml::test
