// A small HTTP/1.1 server on 127.0.0.1 for tests: it plays the backend and other peers, records what it was
// asked, and can misbehave on purpose (hang, cut a body short, stall, send slowly, send garbage, ignore or honour
// Range).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hml::test {

struct SeenRequest {
    std::string method;
    std::string target;                                        // as sent: path and query
    std::string path;                                          // without the query
    std::string query;                                         // without the "?"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;
    std::string head;  // the exact bytes of the request line and headers, up to and including the blank line

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// Holds the replies that wait on it until the test opens it (or the server stops), so that a test can order
// events around an answer that is on its way.
class Gate {
  public:
    void open();
    bool is_open() const;
    // Waits until `count` replies have come to wait on the gate; false after `limit`.
    bool wait_arrivals(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    void arrive();

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    std::size_t arrivals_ = 0;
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
    std::size_t pace_bytes = 0;                    // send the body this many bytes at a time...
    std::chrono::milliseconds pace{0};             // ...pausing this long after each piece
    bool never_answer = false;                     // keep the connection open and silent until the server stops
    std::shared_ptr<Gate> hold;                    // wait for this gate to open before answering...
    std::size_t hold_after_bytes = 0;              // ...or, when not 0, after sending this many body bytes
    // Close the connection after this reply, at once or this much later, as servers do; a request sent meanwhile
    // is never read.
    std::optional<std::chrono::milliseconds> close_after;

    static Reply json(std::string body, int status = 200);
    static Reply text(std::string body, int status = 200);
    static Reply redirect(int status, std::string location);
    static Reply closed();  // close the connection without a byte
    static Reply silent();  // accept the request and never answer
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
    void fallback(Handler handler);                                 // for requests no route matches (default: 404)
    void reply(std::string method, std::string path, Reply reply);  // the same answer every time
    // A connection that has waited this long for its next request is closed (default: never).
    void close_idle(std::chrono::milliseconds after);

    std::uint16_t port() const;
    std::string url(std::string_view path = "") const;  // "http://127.0.0.1:<port>" + path
    std::vector<SeenRequest> requests() const;
    std::size_t connections_accepted() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace hml::test
