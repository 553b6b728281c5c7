/*
 * Serves scripted HTTP/1.1 over a loopback socket so that tests can provoke exact client
 * behaviour, including stalls, short bodies and garbage. The acceptor thread gives each connection
 * a worker, which loops through read_request, answer and send_reply until one of them ends the
 * connection. Handlers and the record of requests are shared between the test and the workers
 * under one mutex. Blocking steps wait in short slices or on a condition variable, so the
 * destructor can stop and join the threads in the middle of a stalled reply. Gate lets a test hold
 * a reply at a known point and release it later.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/ascii_case.hpp"

namespace hml::test {

namespace {

bool same_name(std::string_view a, std::string_view b) { return support::iequals_ascii(a, b); }

// The result is a view into the argument, so the caller's buffer must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            // The phrase is only for reading; a status that is not listed still goes out with its
            // number.
            return "Status";
    }
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
    // With a repeated header the first one received wins. The whole list stays available in
    // `headers`.
    for (const auto& [k, v] : headers) {
        if (same_name(k, name)) return v;
    }
    return std::nullopt;
}

// No Content-Length is set here or in the other factories: send_reply appends one computed from
// the final body, and a second one would contradict it.
Reply Reply::json(std::string body, int status) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
}

Reply Reply::text(std::string body, int status) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain"}};
    r.body = std::move(body);
    return r;
}

Reply Reply::redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    return r;
}

Reply Reply::closed() {
    Reply r;
    // A reply with `raw` set bypasses the building of a head, and send_reply closes the connection
    // after it.
    r.raw = "";
    return r;
}

Reply Reply::silent() {
    Reply r;
    r.never_answer = true;
    return r;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        // The flag changes under the mutex, so a waiter cannot miss it between its check and its
        // sleep. The notification follows after the lock is released.
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void Gate::arrive() {
    {
        std::lock_guard lock(mutex_);
        ++arrivals_;
    }
    changed_.notify_all();
}

bool Gate::wait_arrivals(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Arrivals are a running total that does not go down, so to wait for a second reply a test
    // asks for 2, not 1 again. Opening the gate signals the same condition, which is why the count
    // is checked on each wake-up. The result is false when the limit passes first.
    return changed_.wait_for(lock, limit, [&] { return arrivals_ >= count; });
}

// The mutex guards stopping, routes, fallback, seen, open, workers and idle_limit. listener and
// port are set before the acceptor starts and stay unchanged while it runs, and accepted is
// atomic, so those are read without it. The mutex is not recursive: code that holds it must not
// call stopped() or pause().
struct HttpServer::Impl {
    int listener = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable woken;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    Handler fallback;
    std::vector<SeenRequest> seen;
    // Sockets of live connections. A worker removes its own under the lock before closing it, so
    // the destructor cannot shut down a descriptor number that has since been reused.
    std::set<int> open;
    std::vector<std::thread> workers;
    std::atomic<std::size_t> accepted{0};
    // Zero means that a connection may stay idle until the server stops.
    std::chrono::milliseconds idle_limit{0};

    bool stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Waits `d` or until the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate, true when stopping, hence the negation. A stray wake-up
        // does not cut the pause short.
        return !woken.wait_for(lock, d, [&] { return stopping; });
    }

    bool send_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, so the loop goes on with the rest.
            // MSG_NOSIGNAL matters because clients here often hang up early: without it the write
            // could raise SIGPIPE and end the whole test process.
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads more bytes into `buffer`; false at the end of the stream, when the server stops or, with `idle`, once
    // nothing came for that long.
    bool read_more(int fd, std::string& buffer, std::chrono::milliseconds idle = {}) {
        auto give_up = std::chrono::steady_clock::now() + idle;
        for (;;) {
            if (stopped()) return false;
            pollfd p{fd, POLLIN, 0};
            // Waiting at most 50 ms at a time lets the loop notice a stop request even when the
            // peer stays silent.
            int wait = 50;
            if (idle.count() > 0) {
                // Rounding up keeps a remainder such as 0.4 ms from becoming 0, which would give
                // up before the deadline. With 30 ms left the poll waits 30; with 80 left it waits
                // 50 and comes round again.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
                if (left.count() <= 0) return false;
                wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), wait));
            }
            int ready = ::poll(&p, 1, wait);
            if (ready < 0) return false;
            if (ready == 0) continue;
            char chunk[8192];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Takes one request off the front of `buffer`, reading more as needed. The buffer belongs to
    // the connection and lives across calls, since a read may already bring part of the next
    // request. No value means that the connection should end.
    std::optional<SeenRequest> read_request(int fd, std::string& buffer) {
        std::size_t end;
        // The idle limit applies only between requests, while nothing has arrived. Once a request
        // has begun, its remaining bytes are waited for until the peer closes or the server stops.
        if (buffer.empty()) {
            std::chrono::milliseconds idle;
            {
                std::lock_guard lock(mutex);
                // The limit is copied out because read_more takes the same mutex through
                // stopped(); holding it over the call would deadlock.
                idle = idle_limit;
            }
            if (!read_more(fd, buffer, idle)) return std::nullopt;
        }
        // The search covers the whole buffer again after each read, so a blank line split between
        // two reads is still found.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(fd, buffer)) return std::nullopt;
        }
        SeenRequest request;
        request.head = buffer.substr(0, end + 4);
        // This view points into `buffer`, which must not change while the head is being parsed.
        // The body loop below may reallocate it, and by then the views are no longer used.
        std::string_view head(buffer.data(), end);
        auto line_end = head.find("\r\n");
        std::string_view first = head.substr(0, line_end);
        auto sp1 = first.find(' ');
        // The target lies between the first and the last space. In "POST /v1/echo?a=1 HTTP/1.1"
        // these are at 4 and 17, which gives the 12 characters "/v1/echo?a=1". A line with fewer
        // than two spaces ends the connection.
        auto sp2 = first.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
        request.method = std::string(first.substr(0, sp1));
        request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
        auto q = request.target.find('?');
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
        while (!rest.empty()) {
            auto e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            if (auto colon = line.find(':'); colon != std::string_view::npos) {
                request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                             std::string(trim(line.substr(colon + 1))));
            }
            // The head was cut before its final line breaks, so the last header line has none
            // after it and ends the loop here.
            if (e == std::string_view::npos) break;
            rest.remove_prefix(e + 2);
        }
        std::size_t length = 0;
        if (auto cl = request.header("Content-Length")) length = std::stoul(*cl);
        std::size_t body_start = end + 4;
        while (buffer.size() < body_start + length) {
            if (!read_more(fd, buffer)) return std::nullopt;
        }
        request.body = buffer.substr(body_start, length);
        // Only this request is removed; bytes that follow it remain as the start of the next one.
        buffer.erase(0, body_start + length);
        return request;
    }

    Reply answer(const SeenRequest& request) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // The request is recorded before its handler runs, so a client that has its reply can
            // rely on finding it in requests().
            seen.push_back(request);
            // The key is the exact method and the path without the query. A request in absolute
            // form has the scheme and host in its path, so it normally falls through to the
            // fallback.
            auto it = routes.find({request.method, request.path});
            handler = it != routes.end() ? it->second : fallback;
        }
        if (!handler) return Reply::text("not found", 404);
        // The handler was copied and runs outside the lock, so it may call back into the server,
        // and a slow one does not hold up other connections.
        return handler(request);
    }

    // Waits for the gate to open; false when the server stopped first.
    bool pass(Gate& gate) {
        // The arrival is counted before the wait, so a test blocked in wait_arrivals learns that
        // the reply has reached the gate.
        gate.arrive();
        while (!gate.is_open()) {
            // The gate knows nothing of the server stopping, so it is polled every 10 ms with a
            // pause that a stop interrupts.
            if (!pause(std::chrono::milliseconds(10))) return false;
        }
        return true;
    }

    bool send_body(int fd, std::string_view body, const Reply& reply) {
        if (reply.pace_bytes == 0) return send_all(fd, body);
        for (std::string_view rest = body; !rest.empty();) {
            // With pace_bytes at 4, a body of 10 goes out as 4, 4 and 2 with two pauses between;
            // none follows the last piece.
            std::size_t piece = std::min(reply.pace_bytes, rest.size());
            if (!send_all(fd, rest.substr(0, piece))) return false;
            rest.remove_prefix(piece);
            if (!rest.empty() && !pause(reply.pace)) return false;
        }
        return true;
    }

    // Sends one reply; false when the connection must close afterwards.
    bool send_reply(int fd, const SeenRequest& request, Reply reply) {
        // The order of these checks decides which setting wins: a gate before the first byte, then
        // endless silence, then a delay, then raw bytes. Only after them is a normal reply built.
        if (reply.hold && reply.hold_after_bytes == 0 && !pass(*reply.hold)) return false;
        if (reply.never_answer) {
            while (pause(std::chrono::milliseconds(50))) {
            }
            return false;
        }
        if (reply.hang.count() > 0 && !pause(reply.hang)) return false;
        if (reply.raw) {
            send_all(fd, *reply.raw);
            return false;
        }
        std::string body = std::move(reply.body);
        int status = reply.status;
        std::vector<std::pair<std::string, std::string>> headers = reply.headers;
        auto range = request.header("Range");
        // Only the open-ended form is honoured. "bytes=4-" is cut to its tail, while "bytes=0-3"
        // gets the whole body and the original status.
        if (reply.honour_range && range && range->starts_with("bytes=") && range->back() == '-') {
            std::size_t from = std::stoul(range->substr(6));
            std::size_t total = body.size();
            if (from >= total) {
                status = 416;
                headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
                body.clear();
            } else {
                status = 206;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                          std::to_string(total - 1) + "/" + std::to_string(total));
                body.erase(0, from);
            }
        }
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
        // The length is that of the body after any range and before any cut. A cut reply therefore
        // promises more than it sends, and a HEAD reply announces a body that does not follow.
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        bool head_only = request.method == "HEAD";
        if (!send_all(fd, head)) return false;
        if (head_only) return true;
        // A cut at or beyond the end of the body has no effect, and the reply goes on as usual.
        if (reply.cut_body_after && *reply.cut_body_after < body.size()) {
            send_all(fd, std::string_view(body).substr(0, *reply.cut_body_after));
            if (reply.stall_after_cut.count() > 0) pause(reply.stall_after_cut);
            return false;
        }
        std::string_view rest = body;
        if (reply.hold && reply.hold_after_bytes > 0) {
            // The first part is clamped to the body, so its own size, not hold_after_bytes, is
            // what may be removed below. A body shorter than that is sent whole before the gate.
            std::string_view first = rest.substr(0, reply.hold_after_bytes);
            if (!send_body(fd, first, reply) || !pass(*reply.hold)) return false;
            rest.remove_prefix(first.size());
        }
        if (!send_body(fd, rest, reply)) return false;
        // The reply is complete and looks reusable to the client until the server closes the
        // connection, at once or after the given time.
        if (reply.close_after) {
            if (reply.close_after->count() > 0) pause(*reply.close_after);
            return false;
        }
        auto connection = request.header("Connection");
        return !(connection && same_name(*connection, "close"));
    }

    void serve(int fd) {
        std::string buffer;
        for (;;) {
            auto request = read_request(fd, buffer);
            if (!request) break;
            if (!send_reply(fd, *request, answer(*request))) break;
        }
        // The lock is held to the end of the function, so leaving the set and closing the
        // descriptor are one step for the destructor.
        std::lock_guard lock(mutex);
        open.erase(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    void accept_loop() {
        while (!stopped()) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A head and its body go out as separate sends: without this the body would wait on a delayed ACK.
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Counted before a worker exists, so whoever holds a reply already sees its connection
            // in the total.
            accepted++;
            std::lock_guard lock(mutex);
            // The server may have begun to stop since the loop condition was checked. The
            // destructor has then already gone through `open` and would miss this socket, so it is
            // closed here instead of getting a worker.
            if (stopping) {
                ::close(fd);
                break;
            }
            open.insert(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->listener < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, so servers can run side by side. getsockname below
    // reads back which it was.
    address.sin_port = 0;
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(impl_->listener, 64) < 0) {
        ::close(impl_->listener);
        throw std::runtime_error("bind");
    }
    socklen_t size = sizeof address;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size);
    impl_->port = ntohs(address.sin_port);
    // The thread starts last, because accept_loop reads the listener without a lock.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // Shutting the sockets down wakes workers blocked on them, but leaves closing to the
        // worker that owns each one.
        for (int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->woken.notify_all();
    // The acceptor is joined first, since it alone adds workers; after that the list is final.
    impl_->acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        // The threads are moved out and joined without the lock, because each worker needs it to
        // finish serve().
        workers.swap(impl_->workers);
    }
    for (auto& w : workers) w.join();
    ::close(impl_->listener);
}

void HttpServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // A second call for the same method and path replaces the handler, from the next request on.
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpServer::reply(std::string method, std::string path, Reply reply) {
    route(std::move(method), std::move(path), [reply = std::move(reply)](const SeenRequest&) { return reply; });
}

void HttpServer::fallback(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

void HttpServer::close_idle(std::chrono::milliseconds after) {
    std::lock_guard lock(impl_->mutex);
    // A worker reads the limit when it begins to wait, so a connection already idle keeps the one
    // it started with.
    impl_->idle_limit = after;
}

std::uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::vector<SeenRequest> HttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller can examine it while workers go on recording. It may include
    // requests whose replies are still being held.
    return impl_->seen;
}

std::size_t HttpServer::connections_accepted() const { return impl_->accepted.load(); }

}  // namespace hml::test
